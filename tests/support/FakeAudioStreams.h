#pragma once

#include "platform/audio/AudioStreams.h"

#include <QMap>

// In-memory playback streams. Like the real server it remembers every level set on a stream for the
// stream's application (under "app:" and its name) and starts new streams at the remembered level.
class FakeAudioStreams : public AudioStreams {
    Q_OBJECT
public:
    quint32 add(quint32 processObject, const QString& appName, qint64 pid = 0) {
        PlaybackStream stream;
        stream.index = m_nextIndex++;
        stream.processObject = processObject;
        stream.pid = pid;
        stream.appName = appName;
        stream.level =
            memory.value(keyOf(appName), StreamLevel{{StreamLevel::kNormal, StreamLevel::kNormal}, false});
        streams.insert(stream.index, stream);
        emit playbackStreamsChanged();
        return stream.index;
    }
    void remove(quint32 index) {
        streams.remove(index);
        emit playbackStreamsChanged();
    }

    QList<PlaybackStream> playbackStreams() override { return streams.values(); }
    bool setLevel(quint32 index, const StreamLevel& level) override {
        if (!streams.contains(index))
            return false;
        streams[index].level = level;
        memory.insert(keyOf(streams[index].appName), level);
        return true;
    }
    std::optional<RememberedLevel> remembered(quint32 index) override {
        if (!streams.contains(index))
            return std::nullopt;
        const QString key = keyOf(streams[index].appName);
        return RememberedLevel{key, memory.contains(key) ? std::optional(memory[key]) : std::nullopt};
    }
    bool setRemembered(const RememberedLevel& remembered) override {
        if (remembered.level)
            memory.insert(remembered.key, *remembered.level);
        else
            memory.remove(remembered.key);
        return true;
    }

    static QString keyOf(const QString& appName) { return "app:" + appName; }

    QMap<quint32, PlaybackStream> streams;
    QMap<QString, StreamLevel> memory;

private:
    quint32 m_nextIndex = 0;
};
