#pragma once

#include "platform/audio/AudioStreams.h"

#include <QMap>

// In-memory playback streams. Like the real server it remembers a level the user sets on a stream
// for the stream's application (under "app:" and its name) and starts new streams at the
// remembered level; a level set through the port is not remembered.
class FakeAudioStreams : public AudioStreams {
    Q_OBJECT
public:
    quint32 add(quint32 processObject, const QString& appName, qint64 pid = 0) {
        PlaybackStream stream;
        stream.index = m_nextIndex++;
        stream.processObject = processObject;
        stream.pid = pid;
        stream.appName = appName;
        stream.memoryKey = keyOf(appName);
        stream.level =
            memory.value(stream.memoryKey, StreamLevel{{StreamLevel::kNormal, StreamLevel::kNormal}, false});
        streams.insert(stream.index, stream);
        emit playbackStreamsChanged();
        return stream.index;
    }
    void remove(quint32 index) {
        streams.remove(index);
        emit playbackStreamsChanged();
    }
    // A change from outside the port, such as the desktop's sound settings.
    void userSets(quint32 index, const StreamLevel& level) {
        streams[index].level = level;
        memory.insert(streams[index].memoryKey, level);
        emit playbackStreamsChanged();
    }

    std::optional<QList<PlaybackStream>> playbackStreams() override {
        if (!reachable)
            return std::nullopt;
        return streams.values();
    }
    bool setLevel(quint32 index, const StreamLevel& level) override {
        if (!reachable || !streams.contains(index))
            return false;
        streams[index].level = level;
        emit playbackStreamsChanged();
        return true;
    }
    bool setRemembered(const RememberedLevel& remembered) override {
        if (!reachable)
            return false;
        if (remembered.level)
            memory.insert(remembered.key, *remembered.level);
        else
            memory.remove(remembered.key);
        return true;
    }

    static QString keyOf(const QString& appName) { return "app:" + appName; }

    QMap<quint32, PlaybackStream> streams;
    QMap<QString, StreamLevel> memory;
    bool reachable = true;

private:
    quint32 m_nextIndex = 0;
};
