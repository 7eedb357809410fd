#pragma once

#include "platform/audio/AudioStreams.h"

#include <QHash>

class PulseAudioConnection;

// Playback streams are the server's sink inputs; the memories are the entries of its stream-restore
// module, which saves a stream's level whenever the stream changes.
class PulseAudioStreams : public AudioStreams {
    Q_OBJECT
public:
    explicit PulseAudioStreams(PulseAudioConnection& connection, QObject* parent = nullptr);

    QList<PlaybackStream> playbackStreams() override;
    bool setLevel(quint32 index, const StreamLevel& level) override;
    std::optional<RememberedLevel> remembered(quint32 index) override;
    bool setRemembered(const RememberedLevel& remembered) override;

private:
    quint32 processObject(qint64 pid, const QString& appName);

    PulseAudioConnection& m_connection;
    QHash<QString, quint32> m_nameObjects;
};
