#pragma once

#include "platform/audio/AudioStreams.h"

#include <QHash>

class PulseAudioConnection;

// Playback streams are the server's sink inputs; the memories are the entries of its stream-restore
// module, which saves a stream's level whenever the stream changes (a level set here is taken out
// again through the module's extension).
class PulseAudioStreams : public AudioStreams {
    Q_OBJECT
public:
    explicit PulseAudioStreams(PulseAudioConnection& connection, QObject* parent = nullptr);

    std::optional<QList<PlaybackStream>> playbackStreams() override;
    bool setLevel(quint32 index, const StreamLevel& level) override;
    bool setRemembered(const RememberedLevel& remembered) override;

private:
    quint32 processObject(qint64 pid, const QString& appName);

    PulseAudioConnection& m_connection;
    QHash<QString, quint32> m_nameObjects;
};
