#include "tools/input-audio/StageJournal.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const QString StageJournal::kKey = QStringLiteral("mixer.changedStreams.v1");

namespace {

QJsonObject toJson(const StreamLevel& level) {
    QJsonArray channels;
    for (quint32 channel : level.channels)
        channels.append(qint64(channel));
    return {{"channels", channels}, {"muted", level.muted}};
}

StreamLevel levelFromJson(const QJsonObject& object) {
    StreamLevel level;
    for (const QJsonValue& channel : object.value("channels").toArray())
        level.channels.append(quint32(channel.toInteger()));
    level.muted = object.value("muted").toBool();
    return level;
}

QJsonObject toJson(const StageJournal::Stream& stream) {
    return {{"index", qint64(stream.index)},
            {"pid", stream.pid},
            {"app", stream.appName},
            {"level", toJson(stream.original)}};
}

QJsonObject toJson(const RememberedLevel& memory) {
    QJsonObject object{{"key", memory.key}};
    if (memory.level)
        object.insert("level", toJson(*memory.level));
    return object;
}

QJsonObject stored(const UserDefaults& defaults) {
    return QJsonDocument::fromJson(defaults.data(StageJournal::kKey).value_or(QByteArray())).object();
}

bool isSameStream(const PlaybackStream& stream, const StageJournal::Stream& entry) {
    return stream.index == entry.index && stream.pid == entry.pid && stream.appName == entry.appName;
}

} // namespace

StageJournal::StageJournal(UserDefaults& defaults)
    : m_defaults(defaults) {}

QList<StageJournal::Stream> StageJournal::streams() const {
    QList<Stream> result;
    for (const QJsonValue& value : stored(m_defaults).value("streams").toArray()) {
        const QJsonObject object = value.toObject();
        result.append(Stream{quint32(object.value("index").toInteger()), object.value("pid").toInteger(),
                             object.value("app").toString(),
                             levelFromJson(object.value("level").toObject())});
    }
    return result;
}

QList<RememberedLevel> StageJournal::memories() const {
    QList<RememberedLevel> result;
    for (const QJsonValue& value : stored(m_defaults).value("memories").toArray()) {
        const QJsonObject object = value.toObject();
        RememberedLevel memory{object.value("key").toString(), std::nullopt};
        if (object.contains("level"))
            memory.level = levelFromJson(object.value("level").toObject());
        result.append(memory);
    }
    return result;
}

void StageJournal::recordStream(const PlaybackStream& stream, const StreamLevel& original) {
    QList<Stream> all = streams();
    all.removeIf([&](const Stream& entry) { return entry.index == stream.index; });
    all.append(Stream{stream.index, stream.pid, stream.appName, original});
    save(all, memories());
}

void StageJournal::forgetStream(quint32 index) {
    QList<Stream> all = streams();
    if (all.removeIf([&](const Stream& entry) { return entry.index == index; }) > 0)
        save(all, memories());
}

// The first memory read for a key is the user's; later reads may already show a stage's level.
void StageJournal::recordMemory(const RememberedLevel& memory) {
    QList<RememberedLevel> all = memories();
    if (std::any_of(all.begin(), all.end(), [&](const RememberedLevel& m) { return m.key == memory.key; }))
        return;
    all.append(memory);
    save(streams(), all);
}

void StageJournal::forgetMemory(const QString& key) {
    QList<RememberedLevel> all = memories();
    if (all.removeIf([&](const RememberedLevel& memory) { return memory.key == key; }) > 0)
        save(streams(), all);
}

void StageJournal::restoreLeftovers(AudioStreams& streams) {
    const QList<Stream> left = this->streams();
    const QList<RememberedLevel> memories = this->memories();
    if (left.isEmpty() && memories.isEmpty())
        return;
    const QList<PlaybackStream> playing = streams.playbackStreams();
    for (const Stream& entry : left) {
        const bool stillPlaying = std::any_of(
            playing.begin(), playing.end(), [&](const PlaybackStream& s) { return isSameStream(s, entry); });
        if (stillPlaying && streams.setLevel(entry.index, entry.original))
            systemLog(QStringLiteral("AudioTap"),
                      QStringLiteral("Restored the volume of %1").arg(entry.appName));
    }
    for (const RememberedLevel& memory : memories)
        streams.setRemembered(memory);
    m_defaults.remove(kKey);
}

void StageJournal::save(const QList<Stream>& streams, const QList<RememberedLevel>& memories) {
    if (streams.isEmpty() && memories.isEmpty()) {
        m_defaults.remove(kKey);
        return;
    }
    QJsonArray streamArray;
    for (const Stream& stream : streams)
        streamArray.append(toJson(stream));
    QJsonArray memoryArray;
    for (const RememberedLevel& memory : memories)
        memoryArray.append(toJson(memory));
    m_defaults.setData(kKey, QJsonDocument(QJsonObject{{"streams", streamArray}, {"memories", memoryArray}})
                                 .toJson(QJsonDocument::Compact));
}
