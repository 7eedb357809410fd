#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Per-channel volumes on the server's scale, where kNormal is a stream's unchanged level and the
// amplitude is (channel / kNormal)³, with the stream's mute.
struct StreamLevel {
    static constexpr quint32 kNormal = 0x10000;

    QList<quint32> channels;
    bool muted = false;

    bool operator==(const StreamLevel&) const = default;
};

// What the server remembers under a key and gives each new stream whose memory that is; the key may
// be shared by several applications (by media role, for example).
struct RememberedLevel {
    QString key;
    std::optional<StreamLevel> level; // none: nothing remembered

    bool operator==(const RememberedLevel&) const = default;
};

// One playback stream of an application.
struct PlaybackStream {
    quint32 index = 0;
    // The application it belongs to: its process id, or for streams without one a stable
    // identifier of the application name above every process id. 0 when neither is known.
    quint32 processObject = 0;
    qint64 pid = 0;
    QString appName;
    QString binary;
    QString iconName;
    QString memoryKey; // the server's memory for the stream; empty when it keeps none
    bool corked = false;
    StreamLevel level;
};

// The applications' playback streams of the sound server.
class AudioStreams : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // None when the server cannot be reached.
    virtual std::optional<QList<PlaybackStream>> playbackStreams() = 0;
    // Sets one stream's volume and mute for this stream alone: the server's memory for the stream
    // is put back as it was right before, so the application's next streams start as they would
    // have. False when the level or the memory could not be set.
    virtual bool setLevel(quint32 index, const StreamLevel& level) = 0;
    // Stores a memory (forgetting it when it holds no level).
    virtual bool setRemembered(const RememberedLevel& remembered) = 0;

signals:
    // A stream appeared, went away or changed its level; delivered on the GUI thread.
    void playbackStreamsChanged();
};
