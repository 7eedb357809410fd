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

// What the server remembers for an application and gives each of its new streams; `key` names the
// memory, which may be shared by several applications (by media role, for example).
struct RememberedLevel {
    QString key;
    std::optional<StreamLevel> level; // none: nothing remembered yet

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
    bool corked = false;
    StreamLevel level;
};

// The applications' playback streams of the sound server.
class AudioStreams : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<PlaybackStream> playbackStreams() = 0;
    // Sets one stream's volume and mute. The server may remember it for the application's next
    // streams, at once or at the stream's next change.
    virtual bool setLevel(quint32 index, const StreamLevel& level) = 0;
    // The memory that applies to a stream; none when the server keeps none.
    virtual std::optional<RememberedLevel> remembered(quint32 index) = 0;
    // Puts a memory back as it was read (forgetting it when nothing was remembered).
    virtual bool setRemembered(const RememberedLevel& remembered) = 0;

signals:
    // A stream appeared or went away; delivered on the GUI thread.
    void playbackStreamsChanged();
};
