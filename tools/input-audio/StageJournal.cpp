/*
 * Keeps a JSON list of applications and their levels in the settings, and beside it a count in
 * memory of the streams held for each application. hold writes an application's entry before its
 * level is touched, update replaces the level, and release drops the entry once the count is back
 * at zero without a failure. What remains is applied by restoreLeftovers. Every change reads the
 * whole list, alters it and saves it whole, so the settings hold the only copy of the entries.
 */
#include "tools/input-audio/StageJournal.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

const QString StageJournal::kKey = QStringLiteral("mixer.heldApps.v1");

namespace {

QJsonObject toJson(const StreamLevel& level) {
    QJsonArray channels;
    for (quint32 channel : level.channels)
        channels.append(qint64(channel));
    return {{"channels", channels}, {"muted", level.muted}};
}

StreamLevel levelFromJson(const QJsonObject& object) {
    StreamLevel level;
    // Clamped before the cast to unsigned: a stored -5 becomes 0 instead of wrapping round to a
    // huge level.
    for (const QJsonValue& channel : object.value("channels").toArray())
        level.channels.append(quint32(std::clamp<qint64>(channel.toInteger(), 0, StreamLevel::kNormal * 16)));
    level.muted = object.value("muted").toBool();
    return level;
}

QJsonObject toJson(const StageJournal::Entry& entry) {
    return {{"binary", entry.app.binary},
            {"app", entry.app.name},
            {"memory", entry.memoryKey},
            {"level", toJson(entry.level)}};
}

// App can only be compared for equality, while std::map needs an order, which a pair of strings
// has.
std::pair<QString, QString> keyOf(const StageJournal::App& app) {
    return {app.binary, app.name};
}

} // namespace

StageJournal::App StageJournal::App::of(const PlaybackStream& stream) {
    return App{stream.binary, stream.appName};
}

StageJournal::StageJournal(UserDefaults& defaults)
    : m_defaults(defaults) {}

// A missing key or unreadable JSON gives an empty list. An entry without channels has no level to
// give back and is skipped, so the next save leaves it out.
QList<StageJournal::Entry> StageJournal::entries() const {
    const QJsonObject stored = QJsonDocument::fromJson(m_defaults.data(kKey).value_or(QByteArray())).object();
    QList<Entry> result;
    for (const QJsonValue& value : stored.value("apps").toArray()) {
        const QJsonObject object = value.toObject();
        Entry entry{App{object.value("binary").toString(), object.value("app").toString()},
                    object.value("memory").toString(), levelFromJson(object.value("level").toObject())};
        if (!entry.level.channels.isEmpty())
            result.append(entry);
    }
    return result;
}

StreamLevel StageJournal::hold(const PlaybackStream& stream) {
    const App app = App::of(stream);
    Holds& holds = m_holds[keyOf(app)];
    // Counted for every stream, also when an entry is already there, because release takes one off
    // per stream. Only the stream that finds the count at 0 may inherit a leftover level; later
    // ones return their own and leave the entry as it is.
    const bool firstHold = holds.streams++ == 0;
    QList<Entry> all = entries();
    const auto kept =
        std::find_if(all.begin(), all.end(), [&](const Entry& entry) { return entry.app == app; });
    if (kept == all.end()) {
        // Kept before the stage changes anything, so a crash in between loses nothing.
        all.append(Entry{app, stream.memoryKey, stream.level});
        save(all);
        return stream.level;
    }
    // Left by a stage that could not give it back: the stream may still be at that stage's level.
    if (firstHold)
        return fitted(kept->level, stream.level.channels.size());
    return stream.level;
}

// One entry serves all streams of an application, so the level given last stands for all of them.
void StageJournal::update(const App& app, const StreamLevel& level) {
    QList<Entry> all = entries();
    for (Entry& entry : all) {
        if (entry.app == app)
            entry.level = level;
    }
    save(all);
}

void StageJournal::release(const App& app, bool restored) {
    const auto found = m_holds.find(keyOf(app));
    if (found == m_holds.end())
        return;
    // One failure sticks until the last stream goes. With three streams of which the second fails,
    // the count runs 2, 1, 0 and the entry stays, although the third was restored.
    found->second.failed = found->second.failed || !restored;
    if (--found->second.streams > 0)
        return;
    const bool failed = found->second.failed;
    // The count goes even after a failure, so the next hold is a first hold again and gets the
    // kept level.
    m_holds.erase(found);
    if (failed)
        return;
    QList<Entry> all = entries();
    if (all.removeIf([&](const Entry& entry) { return entry.app == app; }) > 0)
        save(all);
}

// Goes by the stored entries alone and does not look at m_holds, so it belongs before any stage
// starts: later it would lift a held stream's level and drop its entry.
void StageJournal::restoreLeftovers(AudioStreams& streams) {
    const QList<Entry> left = entries();
    if (left.isEmpty())
        return;
    // No value means the server gave no answer, and all entries stay. An empty list means nothing
    // is playing: then only the remembered level has to be set.
    const std::optional<QList<PlaybackStream>> playing = streams.playbackStreams();
    if (!playing) {
        systemLog(QStringLiteral("AudioTap"),
                  QStringLiteral("No sound server: volumes are given back later"));
        return;
    }
    QList<Entry> kept;
    for (const Entry& entry : left) {
        bool restored = true;
        for (const PlaybackStream& stream : *playing) {
            if (App::of(stream) == entry.app)
                restored =
                    streams.setLevel(stream.index, fitted(entry.level, stream.level.channels.size())) &&
                    restored;
        }
        // The call stands before the &&, here as in the loop above, so an earlier failure does not
        // keep the remaining levels from being set.
        if (!entry.memoryKey.isEmpty())
            restored = streams.setRemembered(RememberedLevel{entry.memoryKey, entry.level}) && restored;
        if (restored)
            systemLog(QStringLiteral("AudioTap"),
                      QStringLiteral("Restored the volume of %1").arg(entry.app.name));
        else
            kept.append(entry);
    }
    save(kept);
}

StreamLevel StageJournal::fitted(const StreamLevel& level, qsizetype channels) {
    if (level.channels.size() == channels || level.channels.isEmpty() || channels <= 0)
        return level;
    // Stereo levels of 40000 and 50000 become 50000 on a single channel, or six times 50000 on
    // six. The check above also keeps max_element from being read on an empty list.
    const quint32 loudest = *std::max_element(level.channels.begin(), level.channels.end());
    return StreamLevel{QList<quint32>(channels, loudest), level.muted};
}

void StageJournal::save(const QList<Entry>& entries) {
    if (entries.isEmpty()) {
        m_defaults.remove(kKey);
    } else {
        QJsonArray apps;
        for (const Entry& entry : entries)
            apps.append(toJson(entry));
        m_defaults.setData(kKey, QJsonDocument(QJsonObject{{"apps", apps}}).toJson(QJsonDocument::Compact));
    }
    // The journal is what a crash leaves to mend: it is on disk before the volumes change.
    m_defaults.flush();
}
