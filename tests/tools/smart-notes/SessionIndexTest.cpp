#include "tools/smart-notes/SessionIndex.h"

#include "support/OrdinaryFileAccess.h"
#include "tools/smart-notes/MeetingSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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

    // Its inode: a rewrite of the cache makes a new one.
    static quint64 inode(const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
    }

    QTemporaryDir home;
};

// The index lists what the store lists, newest first, after each kind of change to the folder, also
// changes made by hand between two readings.
TEST_F(SessionIndexTest, FollowsEveryChangeOfTheSessionsFolder) {
    EXPECT_TRUE(SessionIndex::load().entries.isEmpty());
    EXPECT_FALSE(QFile::exists(MeetingSession::sessionsFolder())) << "reading creates nothing";

    MeetingSession planning = meeting("Planning", 2);
    const MeetingSession retro = meeting("Retro", 5);
    MeetingSession::save(planning);
    MeetingSession::save(retro);
    const QList<SessionIndex::Entry> first = SessionIndex::load().entries;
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
        EXPECT_EQ(titles(SessionIndex::load().entries), storeTitles());
        EXPECT_EQ(titles(SessionIndex::load().entries), storeTitles()) << "read again from the cache";
    }
    EXPECT_EQ(storeTitles(), QStringList{"Kick-off"});
    QList<SessionIndex::Entry> resummarised;
    MeetingSession::save(planning.withSummary({"New", {}, "Gemma 4 E2B"}));
    resummarised = SessionIndex::load().entries;
    ASSERT_EQ(resummarised.size(), 2);
    EXPECT_EQ(resummarised[1].engine, "Gemma 4 E2B");
}

// A file that cannot be read (as after a restore, or a sync tool that writes a file before it sets
// its mode) is named with the system's reason and listed once it can be read: it is never remembered
// as not to be read. One that the cache knew readable and that can no longer be read is named too.
// The reader is an ordinary user here: root reads any file.
TEST_F(SessionIndexTest, AFileThatCouldNotBeReadIsNamedAndListedOnceItCanBe) {
    const MeetingSession planning = meeting("Planning", 2);
    const MeetingSession retro = meeting("Retro", 5);
    const MeetingSession kickoff = meeting("Kick-off", 9);
    MeetingSession::save(planning);
    MeetingSession::save(kickoff);
    ASSERT_EQ(titles(SessionIndex::load().entries), (QStringList{"Kick-off", "Planning"}));
    const QByteArray retroPath = QFile::encodeName(MeetingSession::filePath(retro.id));
    const QByteArray planningPath = QFile::encodeName(MeetingSession::filePath(planning.id));
    MeetingSession::save(retro);
    ASSERT_EQ(::chmod(retroPath.constData(), 0), 0);

    const OrdinaryFileAccess ordinary;
    const SessionIndex::Unreadable unreadableRetro{MeetingSession::filePath(retro.id), "Permission denied"};
    SessionIndex::Listing listing = SessionIndex::load();
    EXPECT_EQ(titles(listing.entries), (QStringList{"Kick-off", "Planning"}));
    EXPECT_EQ(listing.unreadable, QList{unreadableRetro});
    const quint64 cache = inode(SessionIndex::cachePath());
    listing = SessionIndex::load();
    EXPECT_EQ(listing.unreadable, QList{unreadableRetro}) << "tried again";
    EXPECT_EQ(inode(SessionIndex::cachePath()), cache) << "the cache is not rewritten at each reading";

    const struct {
        const char* change;
        std::function<void()> make;
        QStringList listed;
        QList<SessionIndex::Unreadable> unreadable;
    } changes[] = {
        {"its mode is set back",
         [&] { ASSERT_EQ(::chmod(retroPath.constData(), 0600), 0); },
         {"Kick-off", "Retro", "Planning"},
         {}},
        {"a file the cache knew is given to another user",
         [&] { ASSERT_EQ(::chown(planningPath.constData(), 65534, 65534), 0); },
         {"Kick-off", "Retro"},
         {{MeetingSession::filePath(planning.id), "Permission denied"}}},
        {"and given back",
         [&] { ASSERT_EQ(::chown(planningPath.constData(), ::getuid(), ::getgid()), 0); },
         {"Kick-off", "Retro", "Planning"},
         {}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.make();
        for (const char* reading : {"first reading", "from the cache"}) {
            SCOPED_TRACE(reading);
            listing = SessionIndex::load();
            EXPECT_EQ(titles(listing.entries), c.listed);
            EXPECT_EQ(listing.unreadable, c.unreadable);
        }
    }
    // Nothing changed: every file is known, none is read and the cache stays as it is.
    const quint64 known = inode(SessionIndex::cachePath());
    SessionIndex::load();
    EXPECT_EQ(inode(SessionIndex::cachePath()), known);
}

// An edit in place that keeps the size and the modification time (a tool that sets the time back)
// still changes the file's change time: the new title is listed.
TEST_F(SessionIndexTest, AnEditThatKeepsSizeAndModificationTimeIsListed) {
    MeetingSession retro = meeting("Retro", 5);
    MeetingSession::save(retro);
    ASSERT_EQ(titles(SessionIndex::load().entries), QStringList{"Retro"});
    const QByteArray path = QFile::encodeName(MeetingSession::filePath(retro.id));
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    retro.title = "Redo!";
    bool ok = false;
    const QByteArray bytes = MeetingSession::encode(retro, &ok);
    {
        QFile file(QFile::decodeName(path));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // in place, same inode
        ASSERT_EQ(file.size(), bytes.size());
        file.write(bytes);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(titles(SessionIndex::load().entries), QStringList{"Redo!"});
}

// Every change of one byte of the cache (a bad block, an edit) is caught or harmless: the history
// is what the files say, the file of each row included, which the trash removes.
TEST_F(SessionIndexTest, ACacheChangedInPlaceIsNeverBelieved) {
    MeetingSession::save(meeting("Planning", 2));
    MeetingSession::save(meeting("Retro", 5));
    MeetingSession::save(meeting("Kick-off", 9));
    const QList<SessionIndex::Entry> truth = SessionIndex::load().entries;
    ASSERT_EQ(truth.size(), 3);
    QFile cache(SessionIndex::cachePath());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray good = cache.readAll();
    cache.close();
    int believed = 0;
    for (qsizetype at = 0; at < good.size(); ++at) {
        QByteArray damaged = good;
        damaged[at] = char(damaged[at] ^ (1 << (at % 8)));
        {
            QFile file(SessionIndex::cachePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        const QList<SessionIndex::Entry> listed = SessionIndex::load().entries;
        if (listed != truth) {
            ++believed;
            ADD_FAILURE() << "byte " << at << " of " << good.size() << " changed the history";
        }
        if (believed > 3)
            break;
    }
    EXPECT_EQ(believed, 0);
    EXPECT_EQ(SessionIndex::load().entries, truth);
}

} // namespace
