#include "tools/smart-notes/SessionIndex.h"

#include "tools/smart-notes/MeetingSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

class SessionIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    }

    static MeetingSession meeting(const QString& title, int day, const QString& engine = "On-device") {
        return {QUuid::createUuid(),
                QDateTime(QDate(2025, 3, day), QTime(10, 0), Qt::UTC),
                title,
                61.5,
                {{QUuid::createUuid(), "You", title + " was discussed.", 0.5}},
                {"Summary of " + title, {}, engine}};
    }
    static QStringList titles(const QList<SessionIndex::Entry>& entries) {
        QStringList out;
        for (const SessionIndex::Entry& entry : entries)
            out.append(entry.title);
        return out;
    }
    // What the store itself lists, as the index should.
    static QStringList storeTitles() {
        QStringList out;
        for (const MeetingSession& session : MeetingSession::loadAll())
            out.append(session.title);
        return out;
    }

    QTemporaryDir home;
};

// The index lists what the store lists, newest first, after each kind of change to the folder, also
// changes made by hand between two readings.
TEST_F(SessionIndexTest, FollowsEveryChangeOfTheSessionsFolder) {
    EXPECT_TRUE(SessionIndex::load().isEmpty());
    EXPECT_FALSE(QFile::exists(MeetingSession::sessionsFolder())) << "reading creates nothing";

    MeetingSession planning = meeting("Planning", 2);
    const MeetingSession retro = meeting("Retro", 5);
    MeetingSession::save(planning);
    MeetingSession::save(retro);
    const QList<SessionIndex::Entry> first = SessionIndex::load();
    ASSERT_EQ(titles(first), (QStringList{"Retro", "Planning"}));
    EXPECT_EQ(first[1].id, planning.id);
    EXPECT_EQ(first[1].date, planning.date);
    EXPECT_EQ(first[1].duration, 61.5);
    EXPECT_EQ(first[1].engine, "On-device");
    EXPECT_EQ(first[1].durationText(), "1:01");
    EXPECT_TRUE(QFile::exists(SessionIndex::cachePath()));

    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"a re-summary rewrites a file",
         [&] {
             MeetingSession::save(planning.withSummary({"New", {}, "Gemma 4 E2B"}));
         }},
        {"a new meeting", [&] { MeetingSession::save(meeting("Kick-off", 9)); }},
        {"a file is deleted", [&] { MeetingSession::remove(retro.id); }},
        {"a file is edited by hand in place",
         [&] {
             planning.title = "Planning, renamed";
             QFile file(MeetingSession::filePath(planning.id));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             bool ok = false;
             file.write(MeetingSession::encode(planning, &ok));
         }},
        {"a file no longer decodes",
         [&] {
             QFile file(MeetingSession::filePath(planning.id));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("{ not json");
         }},
        {"the cache is cut off", [&] { QFile::resize(SessionIndex::cachePath(), 20); }},
        {"the cache is gone", [&] { QFile::remove(SessionIndex::cachePath()); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.make();
        EXPECT_EQ(titles(SessionIndex::load()), storeTitles());
        EXPECT_EQ(titles(SessionIndex::load()), storeTitles()) << "read again from the cache";
    }
    EXPECT_EQ(storeTitles(), QStringList{"Kick-off"});
    QList<SessionIndex::Entry> resummarised;
    MeetingSession::save(planning.withSummary({"New", {}, "Gemma 4 E2B"}));
    resummarised = SessionIndex::load();
    ASSERT_EQ(resummarised.size(), 2);
    EXPECT_EQ(resummarised[1].engine, "Gemma 4 E2B");
}

} // namespace
