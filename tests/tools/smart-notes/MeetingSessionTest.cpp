/*
 * Each test saves, loads or deletes meetings in a temporary data folder and then checks both the
 * loaded list and the files on disk. SetUp points XDG_DATA_HOME at that folder, and the static
 * functions of MeetingSession take their paths from it, so a test needs no path of its own. Most
 * tests start from sample(), save it, change or damage something, and compare what loadAll returns
 * with the original. writeRaw bypasses save for bytes that save would not produce. Folder listings
 * include hidden files, so a leftover temporary file also fails a test.
 */
#include "tools/smart-notes/MeetingSession.h"

#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace {

// Only the nine permission bits are kept, so the result compares directly with an octal value such
// as 0700. A path that cannot be read gives 0, which fails such a comparison instead of passing by
// accident.
mode_t mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class MeetingSessionTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so it is set again before each test. The
    // full-disk test points it at its own mount, and the next SetUp undoes that.
    void SetUp() override { qputenv("XDG_DATA_HOME", home.path().toUtf8()); }

    // The values are chosen to survive a round trip exactly: the default date has whole seconds in
    // UTC, and 754.25, 0.5 and 3.75 are exact in binary, so == can be used on the doubles. The
    // quotes and the accented letters exercise escaping and UTF-8. Each call makes new ids, so two
    // samples are two meetings with two files, while a copy of one sample overwrites that sample's
    // file.
    static MeetingSession sample(const QDateTime& date = QDateTime(QDate(2025, 3, 4), QTime(10, 15, 30),
                                                                   Qt::UTC)) {
        MeetingSession s;
        s.id = QUuid::createUuid();
        s.date = date;
        s.title = QStringLiteral("Weekly sync");
        s.duration = 754.25;
        s.transcript = {{QUuid::createUuid(), "You", "We will ship it by Friday.", 0.5},
                        {QUuid::createUuid(), "Them", "Sounds \"good\" — ünïcode.", 3.75}};
        s.summary = {"## Summary\nShip Friday.", {"We will ship it by Friday."}, "On-device"};
        return s;
    }
    // The folder is made here because a test may write before anything was saved. A failed ASSERT
    // leaves this helper only; the calling test goes on.
    void writeRaw(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(MeetingSession::sessionsFolder());
        QFile file(MeetingSession::sessionsFolder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir home;
};

TEST_F(MeetingSessionTest, RoundTripKeepsEverythingButFractionsOfASecond) {
    // The date is 11:15:30.750 at one hour ahead of UTC, which must be stored as 10:15:30Z. The
    // sessions therefore differ at first by the lost 750 ms. Once the loaded date is copied into
    // the saved session, full equality shows that nothing else changed.
    MeetingSession saved = sample();
    // A local time with milliseconds: stored as UTC, whole seconds.
    saved.date = QDateTime(QDate(2025, 3, 4), QTime(11, 15, 30, 750), Qt::OffsetFromUTC, 3600);
    MeetingSession::save(saved);

    const QList<MeetingSession> loaded = MeetingSession::loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_NE(loaded[0], saved);
    EXPECT_EQ(loaded[0].date, QDateTime(QDate(2025, 3, 4), QTime(10, 15, 30), Qt::UTC));
    saved.date = loaded[0].date;
    EXPECT_EQ(loaded[0], saved);

    // This fixes the format on disk: the file is named after the id in upper case without braces,
    // and the date ends in Z. Meetings already saved depend on both.
    QFile file(MeetingSession::sessionsFolder() + "/" + saved.id.toString(QUuid::WithoutBraces).toUpper() +
               ".json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"date\": \"2025-03-04T10:15:30Z\""));
}

TEST_F(MeetingSessionTest, FoldersArePrivateAndOnlyMadeBySaving) {
    // Loading comes first, while the folder does not exist yet: it must give an empty list and
    // must not create the folder as a side effect.
    EXPECT_TRUE(MeetingSession::loadAll().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(MeetingSession::sessionsFolder()));
    MeetingSession::save(sample());
    EXPECT_EQ(mode(MeetingSession::sessionsFolder()), 0700);
    ASSERT_TRUE(MeetingSession::makePrivateFolder(MeetingSession::recordingsFolder()));
    EXPECT_EQ(mode(MeetingSession::recordingsFolder()), 0700);
}

TEST_F(MeetingSessionTest, NewestFirstAndSaveReplacesDeleteRemoves) {
    const MeetingSession older = sample(QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC));
    MeetingSession newer = sample(QDateTime(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC));
    MeetingSession::save(older);
    MeetingSession::save(newer);
    // The id stays the same, so this save has to replace the file instead of adding a third one.
    // The list then still holds two sessions, with the later date first.
    newer.summary.summary = QStringLiteral("Redone");
    MeetingSession::save(newer);
    QList<MeetingSession> loaded = MeetingSession::loadAll();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0], newer);
    EXPECT_EQ(loaded[1], older);

    MeetingSession::remove(newer.id);
    MeetingSession::remove(QUuid::createUuid()); // missing: no error
    loaded = MeetingSession::loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, older.id);
    EXPECT_EQ(QDir(MeetingSession::sessionsFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(MeetingSessionTest, NonFiniteNumbersWriteNothingOverAnOlderFile) {
    const MeetingSession good = sample();
    MeetingSession::save(good);
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double value : bad) {
        // Each bad value is tried in two places. The duration is set back to 1 before the second
        // save, so that the start of the second line is then the only number that cannot be
        // written. The changed title would reveal a save that went through, since the loaded
        // session must still equal the first one.
        MeetingSession changed = good;
        changed.title = QStringLiteral("changed");
        changed.duration = value;
        MeetingSession::save(changed);
        changed.duration = 1;
        changed.transcript[1].start = value;
        MeetingSession::save(changed);
    }
    const QList<MeetingSession> loaded = MeetingSession::loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0], good);
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(MeetingSession::sessionsFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The disk fills partway through a meeting's file: the reason is the system's, and the older file
// of that meeting stays as it was. Both a file Qt writes at once and one it buffers first.
TEST_F(MeetingSessionTest, AFullDiskPartwayThroughTheFileGivesTheReasonAndKeepsTheOlderFile) {
    for (const int lines : {40, 2000}) {
        SCOPED_TRACE(lines);
        // Every round mounts a fresh disk of 131,072 bytes. With 2000 lines, the ids and texts
        // alone take at least 72 bytes a line, 144,000 in all, so that file could not fit even on
        // an empty disk. The 40-line file is small and fails only because the disk is nearly full.
        SmallFileSystem disk(128 * 1024);
        ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
        qputenv("XDG_DATA_HOME", disk.path().toUtf8());
        const MeetingSession good = sample();
        ASSERT_TRUE(MeetingSession::save(good));
        const MeetingSession other = sample();
        ASSERT_TRUE(MeetingSession::save(other));
        // The order matters: both meetings must be on disk before it is filled, and one of them is
        // removed afterwards to release a little space. Without that removal the write could fail
        // at its first byte and the partial write would go untested.
        disk.fill();
        // One page is free again: the longer file begins to be written and then runs out.
        MeetingSession::remove(other.id);
        MeetingSession longer = good;
        for (int i = 0; i < lines; ++i)
            longer.transcript.append({QUuid::createUuid(), "Them",
                                      QString("Sentence number %1 of a long meeting.").arg(i), double(i)});
        QString error;
        EXPECT_FALSE(MeetingSession::save(longer, &error));
        // This is the system's own text for ENOSPC, so the error has to be passed on as it is, not
        // replaced by a general message.
        EXPECT_EQ(error, "No space left on device");
        const QList<MeetingSession> loaded = MeetingSession::loadAll();
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(loaded[0], good);
        EXPECT_EQ(QDir(MeetingSession::sessionsFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// Only regular files are read: a FIFO would otherwise wait for a writer forever, at every launch.
TEST_F(MeetingSessionTest, ANamedPipeOrALinkToOneIsNotWaitedFor) {
    const MeetingSession good = sample();
    MeetingSession::save(good);
    const QString folder = MeetingSession::sessionsFolder();
    // Both names end in .json, so the extension alone does not rule them out. The link covers a
    // check that looks at the link instead of its target. If loadAll opened either one for
    // reading, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe.json").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(folder + "/pipe.json", folder + "/link.json"));
    const QList<MeetingSession> loaded = MeetingSession::loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, good.id);
}

TEST_F(MeetingSessionTest, RejectsWhatIsNotAWholeSession) {
    bool ok = false;
    const MeetingSession good = sample();
    const QByteArray valid = MeetingSession::encode(good, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(MeetingSession::decode(valid));
    const QString id = good.id.toString(QUuid::WithoutBraces).toUpper();
    const QString line = good.transcript[0].id.toString(QUuid::WithoutBraces).toUpper();
    // Each case damages one spot of a valid file, so a rejection can be put down to that spot. The
    // check that the text is present catches a change in the encoder's layout, such as different
    // spacing after a colon, which would leave the bytes undamaged. It is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    auto replaced = [&](const QString& from, const QString& to) {
        QByteArray bytes = valid;
        EXPECT_TRUE(bytes.contains(from.toUtf8())) << from.toStdString();
        return bytes.replace(from.toUtf8(), to.toUtf8());
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not json", "{\"id\": "},
        {"not an object", "[1, 2]"},
        {"braced id", replaced("\"" + id + "\"", "\"{" + id + "}\"")},
        {"short id", replaced(id, id.left(35))},
        {"id as number", replaced("\"" + id + "\"", "7")},
        {"line id malformed", replaced(line, "x" + line.mid(1))},
        {"fractional seconds", replaced("10:15:30Z", "10:15:30.5Z")},
        {"date without zone", replaced("10:15:30Z", "10:15:30")},
        {"date only", replaced("2025-03-04T10:15:30Z", "2025-03-04")},
        {"impossible month", replaced("2025-03-04", "2025-13-04")},
        {"duration as text", replaced("\"duration\": 754.25", "\"duration\": \"754\"")},
        {"missing title", replaced("\"title\":", "\"name\":")},
        {"start as text", replaced("\"start\": 0.5", "\"start\": \"0.5\"")},
        {"missing speaker", replaced("\"speaker\": \"You\"", "\"who\": \"You\"")},
        {"action item not text", replaced("\"We will ship it by Friday.\"\n", "3\n")},
        {"summary not an object",
         replaced("\"summary\": {", "\"summary\": [{").replace("\n    }\n}", "\n    }]\n}")},
    };
    // The short id has 35 of its 36 characters, while the malformed line id keeps its length but
    // starts with an x, which is no hex digit. The summary case adds both brackets, so the JSON
    // stays well formed and has to be rejected for its type, not for its syntax.
    for (const auto& c : cases)
        EXPECT_FALSE(MeetingSession::decode(c.bytes)) << c.name;

    // On disk: the rejected files are skipped, the good one and its neighbours still load.
    writeRaw("broken.json", cases[0].bytes);
    // The index picks the fractional seconds case by position, so inserting a row above it changes
    // what is written here.
    writeRaw("fraction.json", cases[6].bytes);
    writeRaw(id + ".JSON", valid);
    writeRaw(id, valid);
    writeRaw("other-name.json", valid);
    // Three of the five files hold the same valid bytes under different names: one with an
    // upper-case extension, one with no extension and one not named after the id. The session must
    // still be listed once.
    const QList<MeetingSession> loaded = MeetingSession::loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, good.id);
    // Members in any order with other members beside them are read.
    EXPECT_TRUE(
        MeetingSession::decode(R"({"extra": 1, "summary": {"engine": "—", "actionItems": [], "summary": ""},
        "transcript": [], "duration": 0, "title": "", "date": "2025-03-04T11:15:30+01:00",
        "id": "0a1b2c3d-0000-4000-8000-00000000abcd"})"));
}

TEST_F(MeetingSessionTest, DurationText) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},
                 {59.99, "0:59"},
                 {754, "12:34"},
                 {3600, "60:00"},
                 {3725.9, "62:05"},
                 {std::nan(""), "0:00"},
                 {1e300, "153333333333333333:20"}};
    // Fractions are cut, not rounded, and minutes do not roll over into hours: 3725.9 becomes
    // 3725, which is 62 * 60 + 5, so "62:05". Not-a-number counts as zero. The huge value has to
    // be limited before it becomes an integer: the expected text is 153333333333333333 * 60 + 20 =
    // 9.2e18 seconds, which still fits into 64 signed bits.
    for (const auto& c : cases) {
        MeetingSession s;
        s.duration = c.seconds;
        EXPECT_EQ(s.durationText(), QString::fromLatin1(c.text)) << c.seconds;
    }
}

} // namespace
