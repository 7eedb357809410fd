#include "platform/calendar/IcsFolderCalendarStore.h"
#include "support/FakeLinkOpener.h"
#include "support/OrdinaryFileAccess.h"
#include "support/RecurrenceBomb.h"
#include "support/TempLogFolder.h"
#include "tools/sessions/MeetingsTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

// Failures name the file and the reason.
void PrintTo(const CalendarLeftOut& file, std::ostream* out) {
    *out << file.path.toStdString() << " (reason " << static_cast<int>(file.reason) << ")";
}

namespace {

const QDateTime kFrom(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
const QDateTime kTo(QDate(2026, 3, 5), QTime(0, 0), Qt::UTC);

// A work calendar synced as a vdir: one event per file and a colour file. The daily stand-up is at
// 10:00 Berlin time (09:00 UTC before the clocks change), its 3 March occurrence is cancelled and the
// one of 4 March moved to the afternoon.
const char* kDaily = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//test//EN
BEGIN:VEVENT
UID:standup@work
SUMMARY:Standup
DTSTART;TZID=Europe/Berlin:20260223T100000
DTEND;TZID=Europe/Berlin:20260223T101500
RRULE:FREQ=DAILY
EXDATE;TZID=Europe/Berlin:20260303T100000
LOCATION:https://meet.google.com/std-up
END:VEVENT
BEGIN:VEVENT
UID:standup@work
RECURRENCE-ID;TZID=Europe/Berlin:20260304T100000
SUMMARY:Standup (moved)
DTSTART;TZID=Europe/Berlin:20260304T150000
DURATION:PT15M
END:VEVENT
END:VCALENDAR
)";

const char* kNoUid = R"(BEGIN:VCALENDAR
VERSION:2.0
BEGIN:VEVENT
SUMMARY:Coffee chat
DTSTART:20260302T110000Z
DTEND:20260302T113000Z
DESCRIPTION:Bring ideas\nhttps://us02web.zoom.us/j/42
END:VEVENT
END:VCALENDAR
)";

// A file-wide colour and a zone of the file's own that no zone database knows.
const char* kPersonal = R"(BEGIN:VCALENDAR
VERSION:2.0
X-APPLE-CALENDAR-COLOR:#34C759FF
BEGIN:VTIMEZONE
TZID:Custom/Minus5
BEGIN:STANDARD
DTSTART:19700101T000000
TZOFFSETFROM:-0500
TZOFFSETTO:-0500
END:STANDARD
END:VTIMEZONE
BEGIN:VEVENT
UID:holiday@home
SUMMARY:Holiday
DTSTART;VALUE=DATE:20260303
END:VEVENT
BEGIN:VEVENT
UID:ny@home
SUMMARY:Sync with NY
DTSTART;TZID=Custom/Minus5:20260302T100000
DTEND;TZID=Custom/Minus5:20260302T110000
URL:https://example.com/agenda
ATTENDEE:mailto:a@example.com
ATTENDEE:mailto:b@example.com
ATTENDEE:mailto:c@example.com
END:VEVENT
BEGIN:VEVENT
UID:ended@home
SUMMARY:Breakfast
DTSTART:20260302T060000Z
DTEND:20260302T070000Z
END:VEVENT
BEGIN:VEVENT
UID:running@home
DTSTART:20260302T073000Z
DTEND:20260302T083000Z
END:VEVENT
END:VCALENDAR
)";

const char* kEvolution = R"(BEGIN:VCALENDAR
VERSION:2.0
COLOR:turquoise
BEGIN:VEVENT
UID:dentist@local
SUMMARY:Dentist
DTSTART:20260304T120000Z
DTEND:20260304T130000Z
END:VEVENT
END:VCALENDAR
)";

const char* kOneEvent = R"(BEGIN:VCALENDAR
VERSION:2.0
BEGIN:VEVENT
UID:%1
SUMMARY:%1
DTSTART:20260302T120000Z
DTEND:20260302T123000Z
END:VEVENT
END:VCALENDAR
)";

// What the heap holds now.
size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

QString describe(const CalendarEvent& e) {
    const auto time = [](const QDateTime& t) { return t.toUTC().toString("MMdd HH:mm"); };
    QString text = e.title.value_or("(none)") + " | " + time(e.start) + "-" + time(e.end);
    if (e.allDay)
        text += " all-day";
    if (e.occurrence)
        text += " | occurrence " + time(*e.occurrence);
    if (e.attendees)
        text += QString(" | %1 attendees").arg(e.attendees);
    if (e.url)
        text += " | " + *e.url;
    return text + " | " + e.calendarColor->name(QColor::HexArgb);
}

class IcsFolderCalendarStoreTest : public ::testing::Test {
protected:
    void write(const QString& relative, const QByteArray& content) {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void writeFixture() {
        write("Quinble/Calendars/work/daily.ics", kDaily);
        write("Quinble/Calendars/work/nouid.ics", kNoUid);
        write("Quinble/Calendars/work/color", "#FF2968\n");
        write("Quinble/Calendars/personal.ics", kPersonal);
        write("evolution/calendar/system/calendar.ics", kEvolution);
        write("Quinble/Calendars/a/b/c/too-deep.ics", QString(kOneEvent).arg("Too deep").toUtf8());
        write("elsewhere/linked.ics", QString(kOneEvent).arg("Linked").toUtf8());
        ASSERT_TRUE(QFile::link(home.filePath("elsewhere"), home.filePath("Quinble/Calendars/linked")));
    }
    QStringList described(const QList<CalendarEvent>& events) {
        QStringList lines;
        for (const CalendarEvent& e : events)
            lines.append(describe(e));
        lines.sort();
        return lines;
    }

    QTemporaryDir home;
    FakeLinkOpener links;
    IcsFolderCalendarStore store{home.path(), links};
};

} // namespace

TEST_F(IcsFolderCalendarStoreTest, ReadsEveryEventMeetingTheSpan) {
    writeFixture();
    EXPECT_EQ(store.access(), CalendarAccess::fullAccess);
    const QStringList expected = {
        "(none) | 0302 07:30-0302 08:30 | #ff34c759",
        "Coffee chat | 0302 11:00-0302 11:30 | #ffff2968",
        "Dentist | 0304 12:00-0304 13:00 | #ff40e0d0",
        "Holiday | " + QDateTime(QDate(2026, 3, 3), QTime(0, 0)).toUTC().toString("MMdd HH:mm") + "-" +
            QDateTime(QDate(2026, 3, 4), QTime(0, 0)).toUTC().toString("MMdd HH:mm") + " all-day | #ff34c759",
        "Linked | 0302 12:00-0302 12:30 | #ff0a84ff",
        "Standup (moved) | 0304 14:00-0304 14:15 | occurrence 0304 09:00 | #ffff2968",
        "Standup | 0302 09:00-0302 09:15 | occurrence 0302 09:00 | #ffff2968",
        "Sync with NY | 0302 15:00-0302 16:00 | 3 attendees | https://example.com/agenda | #ff34c759",
    };
    EXPECT_EQ(described(store.events(kFrom, kTo).events).join('\n').toStdString(),
              expected.join('\n').toStdString());
}

TEST_F(IcsFolderCalendarStoreTest, MeetingIdsStayTheSameAcrossRefreshesAndDifferPerOccurrence) {
    writeFixture();
    const QDateTime to = QDateTime(QDate(2026, 3, 7), QTime(0, 0), Qt::UTC);
    QStringList first;
    for (const CalendarEvent& e : store.events(kFrom, to).events)
        first.append(MeetingsTool::makeEvent(e).id);
    // A file changed on disk is read again; the others come from the cache. Both keep their ids.
    write("Quinble/Calendars/work/nouid.ics", QByteArray(kNoUid).replace("Bring ideas", "Bring more ideas"));
    QStringList second;
    for (const CalendarEvent& e : store.events(kFrom, to).events)
        second.append(MeetingsTool::makeEvent(e).id);
    EXPECT_EQ(second, first);
    EXPECT_EQ(QSet<QString>(first.begin(), first.end()).size(), first.size());
    EXPECT_EQ(store.events(kFrom, to).events.size(), first.size());
}

TEST_F(IcsFolderCalendarStoreTest, ASeriesStartedLongAgoStillReachesToday) {
    write("Quinble/Calendars/old.ics", R"(BEGIN:VCALENDAR
VERSION:2.0
BEGIN:VEVENT
UID:old
SUMMARY:Every quarter since 1990
DTSTART:19900101T000000Z
DURATION:PT30S
RRULE:FREQ=MINUTELY;INTERVAL=15
END:VEVENT
BEGIN:VEVENT
UID:counted
SUMMARY:Counted
DTSTART:20260301T090000Z
DURATION:PT1H
RRULE:FREQ=DAILY;COUNT=2
END:VEVENT
END:VCALENDAR
)");
    const QList<CalendarEvent> events = store.events(kFrom, kFrom.addSecs(3600)).events;
    QStringList titles;
    for (const CalendarEvent& e : events)
        titles.append(e.title.value_or(""));
    EXPECT_EQ(titles.count("Every quarter since 1990"), 4);
    EXPECT_EQ(titles.count("Counted"), 0); // its second and last occurrence was on 2 March 09:00
    EXPECT_EQ(store.events(kFrom.addSecs(3600), kFrom.addSecs(3660)).events.size(), 2);
}

// A file that cannot be read (mode 000, an ordinary user reading it) is named in the read and, once, in the
// log; nothing of it is kept, so once it is made readable (chmod leaves its size and time as they were) the
// next read brings its meetings.
TEST_F(IcsFolderCalendarStoreTest, AnUnreadableFileIsNamedAndReadOnceItCanBe) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    write("Quinble/Calendars/secret.ics", QString(kOneEvent).arg("Secret").toUtf8());
    write("Quinble/Calendars/ok.ics", QString(kOneEvent).arg("Fine").toUtf8());
    const QString secret = home.filePath("Quinble/Calendars/secret.ics");
    ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::Permissions()));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &before), 0);
    const OrdinaryFileAccess ordinary;

    for (int refresh = 0; refresh < 2; ++refresh) {
        const CalendarRead read = store.events(kFrom, kTo);
        ASSERT_EQ(read.events.size(), 1);
        EXPECT_EQ(read.events.first().title, "Fine");
        EXPECT_EQ(read.leftOut, (QList<CalendarLeftOut>{{secret, CalendarLeftOut::Reason::unreadable}}));
    }
    EXPECT_EQ(TempLogFolder::loggedText().count("secret.ics cannot be read (Permission denied)"), 1);

    ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    const CalendarRead read = store.events(kFrom, kTo);
    EXPECT_EQ(described(read.events), (QStringList{"Fine | 0302 12:00-0302 12:30 | #ff0a84ff",
                                                   "Secret | 0302 12:00-0302 12:30 | #ff0a84ff"}));
    EXPECT_TRUE(read.leftOut.isEmpty());
}

// Garbage reads as nothing; a file over the size cap is not read, and the read and the log name it.
TEST_F(IcsFolderCalendarStoreTest, GarbageReadsAsNothingAndAnOversizedFileIsNamed) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    write("Quinble/Calendars/garbage.ics", "this is not a calendar\n\0\xff\xfe");
    write("Quinble/Calendars/huge.ics", QByteArray(16 * 1024 * 1024 + 1, ' '));
    write("Quinble/Calendars/ok.ics", QString(kOneEvent).arg("Fine").toUtf8());
    for (int refresh = 0; refresh < 2; ++refresh) {
        const CalendarRead read = store.events(kFrom, kTo);
        ASSERT_EQ(read.events.size(), 1);
        EXPECT_EQ(read.events.first().title, "Fine");
        EXPECT_EQ(read.leftOut, (QList<CalendarLeftOut>{{home.filePath("Quinble/Calendars/huge.ics"),
                                                         CalendarLeftOut::Reason::tooLarge}}));
    }
    EXPECT_EQ(TempLogFolder::loggedText().count("huge.ics is larger than 16777216 bytes and is not read"), 1);
}

TEST_F(IcsFolderCalendarStoreTest, AccessFollowsWhatCanBeReadAndARequestCreatesThePrivateFolder) {
    EXPECT_EQ(store.access(), CalendarAccess::notDetermined);
    bool granted = false;
    store.requestFullAccess([&](bool answer, std::optional<QString> error) {
        granted = answer;
        EXPECT_FALSE(error);
    });
    EXPECT_TRUE(granted);
    EXPECT_EQ(store.access(), CalendarAccess::fullAccess);
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl::fromLocalFile(store.calendarsFolder())});
    const QFile::Permissions permissions = QFile::permissions(store.calendarsFolder());
    EXPECT_EQ(permissions & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Something that cannot be read as a folder where the folder belongs.
    ASSERT_TRUE(QDir(store.calendarsFolder()).removeRecursively());
    write("Quinble/Calendars", "not a folder");
    EXPECT_EQ(store.access(), CalendarAccess::denied);
    EXPECT_TRUE(store.openAccessSettings());
    EXPECT_EQ(links.opened.last(), QUrl::fromLocalFile(home.filePath("Quinble")));
    EXPECT_TRUE(store.events(kFrom, kTo).events.isEmpty());

    // The desktop calendar server's local calendar is enough.
    write("evolution/calendar/system/calendar.ics", kEvolution);
    EXPECT_EQ(store.access(), CalendarAccess::fullAccess);
}

// The files are read by the calendar module; without it access is still told as it is, but no event
// can be read.
TEST_F(IcsFolderCalendarStoreTest, WithoutTheCalendarModuleAccessHoldsAndNoEventIsRead) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    writeFixture();
    IcsFolderCalendarStore moduleless(home.path(), links,
                                      QStringLiteral("/nonexistent/libquinble-calendar.so"));
    EXPECT_EQ(moduleless.access(), CalendarAccess::fullAccess);
    EXPECT_TRUE(moduleless.events(kFrom, kTo).events.isEmpty());
    EXPECT_EQ(store.events(kFrom, kTo).events.size(), 8);
}

// What cannot be read as a calendar, or only at a cost out of all proportion, is left out and the
// rest is read: files nested deeper than any calendar (libical would free them recursively until
// the stack runs out), a FIFO or a device where a file or the folder's colour belongs.
TEST_F(IcsFolderCalendarStoreTest, HostileFilesAreLeftOutAndTheRestIsRead) {
    QByteArray nested = "BEGIN:VCALENDAR\r\n";
    QByteArray folded = "BEGIN:VCALENDAR\r\n";
    for (int level = 0; level < 300000; ++level) {
        nested += "BEGIN:X\r\n";
        folded += "BEG\r\n IN;A=1:X\r\n";
    }
    write("Quinble/Calendars/nested.ics", nested);
    write("Quinble/Calendars/folded.ics", folded);
    write("Quinble/Calendars/work/ok.ics", QString(kOneEvent).arg("Fine").toUtf8());
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.filePath("Quinble/Calendars/work/color")).constData(), 0600),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.filePath("Quinble/Calendars/fifo.ics")).constData(), 0600), 0);
    write("Quinble/Calendars/zero/ok.ics", QString(kOneEvent).arg("Also fine").toUtf8());
    // A zone whose changes repeat every minute: libical would work out each of them since 2025.
    write(
        "Quinble/Calendars/zone.ics",
        "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Evil\r\nBEGIN:STANDARD\r\nDTSTART:20250101T000000\r\n"
        "RRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
        "DTSTART:20250101T000030\r\nRRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\n"
        "END:DAYLIGHT\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:zoned\r\nSUMMARY:Zoned\r\n"
        "DTSTART;TZID=Evil:20260302T120000\r\nDURATION:PT30M\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(QFile::link("/dev/zero", home.filePath("Quinble/Calendars/zero/color")));
    ASSERT_TRUE(QFile::link("/dev/zero", home.filePath("Quinble/Calendars/zero.ics")));

    const QStringList expected = {"Also fine | 0302 12:00-0302 12:30 | #ff0a84ff",
                                  "Fine | 0302 12:00-0302 12:30 | #ff0a84ff",
                                  "Zoned | 0302 11:00-0302 11:30 | #ff0a84ff"};
    const CalendarRead read = store.events(kFrom, kTo);
    EXPECT_EQ(described(read.events), expected);
    // The nested ones and the zone's file are named; a FIFO or device is no calendar file.
    EXPECT_EQ(read.leftOut,
              (QList<CalendarLeftOut>{
                  {home.filePath("Quinble/Calendars/folded.ics"), CalendarLeftOut::Reason::nestedTooDeep},
                  {home.filePath("Quinble/Calendars/nested.ics"), CalendarLeftOut::Reason::nestedTooDeep},
                  {home.filePath("Quinble/Calendars/zone.ics"), CalendarLeftOut::Reason::tooManyParts}}));
}

// A colour file holds one colour: up to 64 bytes are read, a longer one is not.
TEST_F(IcsFolderCalendarStoreTest, AFolderColourIsReadFromASmallRegularFileOnly) {
    write("Quinble/Calendars/short/ok.ics", QString(kOneEvent).arg("Short").toUtf8());
    write("Quinble/Calendars/short/color", "#FF2968" + QByteArray(57, ' '));
    write("Quinble/Calendars/long/ok.ics", QString(kOneEvent).arg("Long").toUtf8());
    write("Quinble/Calendars/long/color", "#FF2968" + QByteArray(58, ' '));
    EXPECT_EQ(described(store.events(kFrom, kTo).events),
              (QStringList{"Long | 0302 12:00-0302 12:30 | #ff0a84ff",
                           "Short | 0302 12:00-0302 12:30 | #ffff2968"}));
}

// A work calendar with a meeting and a daily series, which need a handful of recurrence steps.
QByteArray workCalendar(const QString& name) {
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:%1-meeting\r\nSUMMARY:%1 "
                          "meeting\r\nDTSTART:20260302T120000Z\r\nDTEND:20260302T123000Z\r\nEND:VEVENT\r\n"
                          "BEGIN:VEVENT\r\nUID:%1-daily\r\nSUMMARY:%1 daily\r\nDTSTART:20260101T090000Z\r\n"
                          "DURATION:PT15M\r\nRRULE:FREQ=DAILY;COUNT=400\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(name)
        .toUtf8();
}

// Rules that repeat far more often, or for longer, than any meeting are cut, alone and quickly, wherever
// their file sorts and however many there are: every other file is read whole, the cut file is named in what
// the read returns and once in the log, and its own single events and legitimate series are kept.
TEST_F(IcsFolderCalendarStoreTest, HostileRulesAreCutAloneWhereverTheirFileSorts) {
    // Each repeats once a year at most, but libical looks at every second in between: it would take it
    // seconds for each occurrence.
    QByteArray sparse = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int rule = 0; rule < 200; ++rule)
        sparse +=
            QStringLiteral("BEGIN:VEVENT\r\nUID:sparse-%1\r\nSUMMARY:Bomb\r\nDTSTART:20200301T000000Z\r\n"
                           "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=9;BYMINUTE=0;BYSECOND=0\r\n"
                           "END:VEVENT\r\n")
                .arg(rule)
                .toUtf8();
    sparse += "BEGIN:VEVENT\r\nUID:own\r\nSUMMARY:Bomb's own meeting\r\nDTSTART:20260302T090000Z\r\n"
              "DURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // 2,000 rules every second from an hour before the read, for ever, and a real daily series.
    QByteArray ticks = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int rule = 0; rule < 2000; ++rule)
        ticks += QStringLiteral("BEGIN:VEVENT\r\nUID:tick-%1\r\nSUMMARY:Bomb\r\nDTSTART:20260302T070000Z\r\n"
                                "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\n")
                     .arg(rule)
                     .toUtf8();
    ticks += "BEGIN:VEVENT\r\nUID:own\r\nSUMMARY:Bomb's own meeting\r\nDTSTART:20260301T090000Z\r\n"
             "DURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    struct Row {
        const char* name;
        QList<std::pair<QString, QByteArray>> bombs;
        QStringList work;
    };
    const QList<Row> rows = {
        {"a bomb first", {{"aa-bomb", recurrenceBomb()}}, {"mm-work", "zz-work"}},
        {"a bomb last", {{"zz-bomb", recurrenceBomb()}}, {"aa-work", "mm-work"}},
        {"bombs first and last", {{"aa-bomb", recurrenceBomb()}, {"zz-bomb", recurrenceBomb()}}, {"mm-work"}},
        {"a bomb in a subfolder first", {{"aa/bomb", recurrenceBomb()}}, {"zz-work"}},
        {"rare rules that libical scans for", {{"aa-sparse", sparse}}, {"zz-work"}},
        {"ticks every second", {{"aa-ticks", ticks}}, {"zz-work"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempLogFolder logs;
        QDir().mkpath(logs.folder());
        QTemporaryDir folder;
        IcsFolderCalendarStore fresh(folder.path(), links);
        const QString calendars = fresh.calendarsFolder();
        QList<CalendarLeftOut> cut;
        for (const auto& [name, content] : row.bombs) {
            cut.append({calendars + "/" + name + ".ics", CalendarLeftOut::Reason::repeatsTooOften});
            QDir().mkpath(QFileInfo(cut.last().path).path());
            QFile file(cut.last().path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        for (const QString& work : row.work) {
            QFile file(calendars + "/" + work + ".ics");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(workCalendar(work));
        }

        // Every refresh alike: the second one finds the files as they were read.
        for (int refresh = 0; refresh < 2; ++refresh) {
            const CalendarRead read = fresh.events(kFrom, kTo);
            QStringList titles;
            for (const CalendarEvent& e : read.events)
                titles.append(e.title.value_or(""));
            for (const QString& work : row.work) {
                EXPECT_EQ(titles.count(work + " meeting"), 1) << work.toStdString();
                EXPECT_EQ(titles.count(work + " daily"), 3) << work.toStdString();
            }
            EXPECT_EQ(titles.count("Bomb's own meeting"), row.bombs.size());
            EXPECT_EQ(titles.count("Bomb"), 0);
            EXPECT_EQ(read.leftOut, cut);
        }
        const QString logged = TempLogFolder::loggedText();
        for (const CalendarLeftOut& bomb : cut)
            EXPECT_EQ(logged.count(" in " + bomb.path + " repeat more often"), 1) << logged.toStdString();
    }
}

// A folder as sync tools leave it: one file per event, years of them (these from 2020).
void writePastEvents(const QString& folder, int count) {
    QDir().mkpath(folder);
    const QDateTime first(QDate(2020, 1, 6), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const QString start = first.addSecs(qint64(i) * 4 * 3600).toString("yyyyMMdd'T'HHmmss'Z'");
        QFile file(folder + QStringLiteral("/%1.ics").arg(i, 6, 10, QChar('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:past-%1\r\nSUMMARY:Past "
                           "%1\r\nDTSTART:%2\r\nDURATION:PT30M\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(i)
                .arg(start)
                .toUtf8());
    }
}

// Every calendar file of a synced folder is read, each once however many links lead to it (a link to the
// folder itself included); what is left out, files deeper than the levels searched or beyond the most read,
// is named in the read and in the log.
TEST_F(IcsFolderCalendarStoreTest, EveryFileOfASyncedFolderIsReadOnceAndWhatIsLeftOutIsNamed) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    const QString calendars = store.calendarsFolder();
    writePastEvents(calendars + "/work", 10000);
    write("Quinble/Calendars/work/zz-work.ics", QString(kOneEvent).arg("Work meeting").toUtf8());
    write("Quinble/Calendars/a/b/c/deep.ics", QString(kOneEvent).arg("Too deep").toUtf8());
    ASSERT_TRUE(QFile::link(".", calendars + "/loop"));
    ASSERT_TRUE(QFile::link(calendars + "/work/zz-work.ics", calendars + "/zz-again.ics"));
    write("evolution/calendar/system/calendar.ics", kEvolution);

    for (int refresh = 0; refresh < 2; ++refresh) {
        const CalendarRead read = store.events(kFrom, kTo);
        QStringList titles;
        for (const CalendarEvent& e : read.events)
            titles.append(e.title.value_or(""));
        titles.sort();
        EXPECT_EQ(titles, (QStringList{"Dentist", "Work meeting"}));
        EXPECT_EQ(read.leftOut, (QList<CalendarLeftOut>{
                                    {calendars + "/a/b/c/deep.ics", CalendarLeftOut::Reason::tooDeep}}));
    }
    EXPECT_EQ(TempLogFolder::loggedText().count("/a/b/c/deep.ics is more than 2 folder levels below"), 1);

    // Beyond the most files read, the first left out is named; the desktop calendar server's come last.
    // The deep file counts: it was looked for.
    IcsFolderCalendarStore few(home.path(), links, engineModulePath("quinble-calendar"), 10002);
    const CalendarRead read = few.events(kFrom, kTo);
    ASSERT_EQ(read.events.size(), 1);
    EXPECT_EQ(read.events.first().title, "Work meeting");
    EXPECT_EQ(read.leftOut,
              (QList<CalendarLeftOut>{{calendars + "/a/b/c/deep.ics", CalendarLeftOut::Reason::tooDeep},
                                      {home.filePath("evolution/calendar/system/calendar.ics"),
                                       CalendarLeftOut::Reason::tooManyFiles}}));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("more than 10002 calendar files; " +
                                                     home.filePath("evolution/calendar/system/calendar.ics") +
                                                     " and the files after it are not read"));
}

// A read hands on what it has read as it goes, files changed since the last read first, the latest changed
// first: a meeting just added to the last file by name, among 3,000, comes in the first part of the next
// read. The whole read is still in the order of the files.
TEST_F(IcsFolderCalendarStoreTest, ChangedFilesAreReadFirstAndHandedOnWhileTheReadGoesOn) {
    const QString calendars = store.calendarsFolder();
    writePastEvents(calendars + "/work", 3000);
    write("Quinble/Calendars/work/zz-late.ics", QString(kOneEvent).arg("Before").toUtf8());
    std::vector<CalendarReadPart> parts;
    const auto collect = [&parts](CalendarReadPart part) { parts.push_back(std::move(part)); };
    const CalendarRead first = store.events(kFrom, kTo, {}, collect);
    ASSERT_FALSE(parts.empty());
    qsizetype handedOn = 0;
    for (const CalendarReadPart& part : parts)
        handedOn += part.files.size();
    EXPECT_EQ(handedOn, 3001); // every file, each once, on a first read
    ASSERT_EQ(first.events.size(), 1);

    parts.clear();
    write("Quinble/Calendars/work/zz-late.ics", QString(kOneEvent).arg("Added").toUtf8());
    write("Quinble/Calendars/work/000000.ics", QString(kOneEvent).arg("Earlier change").toUtf8());
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}}; // long before the other
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(calendars + "/work/000000.ics").constData(), times, 0),
              0);
    const CalendarRead second = store.events(kFrom, kTo, {}, collect);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].files, (QStringList{calendars + "/work/zz-late.ics", calendars + "/work/000000.ics"}));
    QStringList titles;
    for (const CalendarEvent& e : parts[0].read.events)
        titles.append(e.title.value_or(""));
    EXPECT_EQ(titles, (QStringList{"Added", "Earlier change"}));
    titles.clear();
    for (const CalendarEvent& e : second.events)
        titles.append(e.title.value_or(""));
    EXPECT_EQ(titles, (QStringList{"Earlier change", "Added"}));
}

// What a run found holding meetings ahead is read first at the next launch, whatever its age, as a part of
// its own: a daily series begun long ago, a weekly one next meeting in three days, a meeting next month;
// not a series that has ended, nor past meetings. The list is private, and it only orders what the folders
// hold: a path in it that they don't hold is never read, and a garbage list reads like none.
TEST_F(IcsFolderCalendarStoreTest, FilesWithMeetingsAheadAreReadFirstAtTheNextLaunch) {
    const QString calendars = store.calendarsFolder();
    const QString list = home.filePath("cache/Quinble/read-first.json");
    writePastEvents(calendars + "/work", 300);
    write("Quinble/Calendars/work/daily.ics", kDaily);
    write("Quinble/Calendars/work/weekly.ics",
          "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:weekly\r\nDTSTART:20250807T090000Z\r\nDURATION:PT1H\r\n"
          "RRULE:FREQ=WEEKLY;BYDAY=TH\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    write("Quinble/Calendars/work/next-month.ics",
          QString(kOneEvent).arg("Offsite").toUtf8().replace("0302", "0402"));
    write("Quinble/Calendars/work/ended.ics",
          "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:ended\r\nDTSTART:20250807T090000Z\r\nDURATION:PT1H\r\n"
          "RRULE:FREQ=DAILY;COUNT=3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QSet<QString> ahead{calendars + "/work/daily.ics", calendars + "/work/weekly.ics",
                              calendars + "/work/next-month.ics"};
    for (const char* name : {"daily", "weekly", "next-month", "ended"}) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}}; // older than the rest
        ASSERT_EQ(
            ::utimensat(
                AT_FDCWD,
                QFile::encodeName(calendars + "/work/" + QString::fromLatin1(name) + ".ics").constData(),
                times, 0),
            0);
    }
    {
        IcsFolderCalendarStore lastRun(home.path(), links, engineModulePath("quinble-calendar"),
                                       IcsFolderCalendarStore::kMaxFiles, list);
        lastRun.events(kFrom, kTo);
    }
    struct stat listInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(list).constData(), &listInfo), 0);
    EXPECT_EQ(listInfo.st_mode & 0777, 0600u);

    const auto firstPart = [&] {
        IcsFolderCalendarStore launch(home.path(), links, engineModulePath("quinble-calendar"),
                                      IcsFolderCalendarStore::kMaxFiles, list);
        std::vector<CalendarReadPart> parts;
        launch.events(kFrom, kTo, {}, [&parts](CalendarReadPart part) { parts.push_back(std::move(part)); });
        return parts.empty() ? QStringList() : parts.front().files;
    };
    const QStringList first = firstPart();
    EXPECT_EQ(QSet<QString>(first.begin(), first.end()), ahead);

    // A list naming a file outside the folders, and one that is no list at all.
    for (const QByteArray& other :
         {QByteArray("[\"") + home.filePath("elsewhere/linked.ics").toUtf8() + "\"]",
          QByteArray("{\"garbage\": [1, 2")}) {
        write("elsewhere/linked.ics", QString(kOneEvent).arg("Outside").toUtf8());
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(other);
        file.close();
        const QStringList files = firstPart();
        EXPECT_GE(files.size(), 64) << other.toStdString();
        for (const QString& path : files)
            EXPECT_TRUE(path.startsWith(calendars + "/work/")) << path.toStdString();
    }
}

// Rules of real meetings are walked whole, however many files there are and however busy the machine:
// a daily meeting over ten years, a daily stand-up with a count since January, a weekly one with a count
// of 1,000, a monthly one on the first Monday, an hourly one over a year, a yearly one since 1990.
TEST_F(IcsFolderCalendarStoreTest, RulesOfRealMeetingsAreNeverCutAmongThousandsOfFilesOnABusyMachine) {
    const struct {
        const char* start;
        const char* rule;
        int expected; // occurrences from 2 March 08:00 to 5 March 00:00 UTC
    } rules[] = {
        {"20160302T090000Z", "FREQ=DAILY;UNTIL=20360302T000000Z", 3},
        {"20160302T093000Z", "FREQ=DAILY;COUNT=3655", 3},
        {"20260101T094500Z", "FREQ=DAILY;COUNT=1000", 3},
        {"20100301T100000Z", "FREQ=WEEKLY;COUNT=1000", 1},
        {"20000103T110000Z", "FREQ=MONTHLY;BYDAY=1MO", 1},
        {"20250302T083000Z", "FREQ=HOURLY;COUNT=8784", 24},
        {"19900303T120000Z", "FREQ=YEARLY", 1},
        {"20240108T130000Z", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;UNTIL=20300101T000000Z", 2},
    };
    const QString calendars = store.calendarsFolder();
    writePastEvents(calendars + "/work", 4999);
    for (const auto& rule : rules) {
        write(QString("Quinble/Calendars/work/zz-%1.ics").arg(rule.rule),
              QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%1\r\n"
                             "DTSTART:%2\r\nDURATION:PT15M\r\nRRULE:%1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                  .arg(rule.rule, rule.start)
                  .toUtf8());
    }
    // Every core busy while the calendars are read.
    std::atomic<bool> busy = true;
    std::vector<std::jthread> load;
    for (int core = 0; core < std::max(2, QThread::idealThreadCount()); ++core)
        load.emplace_back([&busy] {
            while (busy)
                ;
        });
    const CalendarRead read = store.events(kFrom, kTo);
    busy = false;
    EXPECT_TRUE(read.leftOut.isEmpty());
    for (const auto& rule : rules) {
        const auto count = std::count_if(read.events.cbegin(), read.events.cend(),
                                         [&](const auto& e) { return e.title == rule.rule; });
        EXPECT_EQ(count, rule.expected) << rule.rule;
    }
}

// A file under the size cap whose one event has millions of lines is read as far as its bounds go, and
// quickly: lines of no use are passed over, dates beyond the most an event may have leave that event out
// (the read and the log say so); memory stays flat either way, and the other files are read.
TEST_F(IcsFolderCalendarStoreTest, AnEventOfMillionsOfLinesIsReadWithinItsBounds) {
    const struct {
        const char* line;
        bool kept;
    } cases[] = {{"X-P:1\r\n", true}, {"ATTENDEE:a\r\n", true}, {"EXDATE:20250101T090000Z\r\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempLogFolder logs;
        QDir().mkpath(logs.folder());
        QTemporaryDir folder;
        IcsFolderCalendarStore fresh(folder.path(), links);
        QDir().mkpath(fresh.calendarsFolder());
        QByteArray data = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:big\r\nSUMMARY:Big\r\n"
                          "DTSTART:20240302T120000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY\r\n";
        const QByteArray line(c.line);
        while (data.size() < 16 * 1000 * 1000)
            data += line;
        data += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        QFile big(fresh.calendarsFolder() + "/big.ics");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(data);
        big.close();
        data.clear();
        QFile other(fresh.calendarsFolder() + "/other.ics");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(QString(kOneEvent).arg("Other").toUtf8());
        other.close();

        const size_t before = heapInUse();
        const CalendarRead read = fresh.events(kFrom, kTo);
        EXPECT_LT(heapInUse(), before + 64 * 1024 * 1024)
            << "grew by " << (heapInUse() - before) / 1024 << " KiB";
        QStringList titles;
        for (const CalendarEvent& e : read.events)
            titles.append(e.title.value_or(""));
        EXPECT_EQ(titles.count("Other"), 1);
        EXPECT_EQ(titles.count("Big"), c.kept ? 3 : 0);
        if (c.kept) {
            EXPECT_TRUE(read.leftOut.isEmpty());
        } else {
            EXPECT_EQ(read.leftOut,
                      (QList<CalendarLeftOut>{{big.fileName(), CalendarLeftOut::Reason::tooManyParts}}));
            EXPECT_TRUE(TempLogFolder::loggedText().contains(big.fileName() + " holds more than"));
        }
        if (QString(c.line).startsWith("ATTENDEE")) {
            int most = 0;
            for (const CalendarEvent& e : read.events)
                most = std::max(most, e.attendees);
            EXPECT_GT(most, 1000000);
        }
    }
}

// A line of many megabytes, as one unfolded line or folded as the format asks, is cut before libical
// reads it: the event keeps the start of its notes, and with it its meeting link.
TEST_F(IcsFolderCalendarStoreTest, AnOverlongLineIsCutAndItsEventKept) {
    constexpr qsizetype kLineBytes = 16000000;
    constexpr qsizetype kMaxKeptLine = 1024 * 1024;
    for (const bool folded : {false, true}) {
        SCOPED_TRACE(folded ? "folded" : "unfolded");
        TempLogFolder logs;
        QDir().mkpath(logs.folder());
        QTemporaryDir folder;
        IcsFolderCalendarStore fresh(folder.path(), links);
        QByteArray value = "Join https://us02web.zoom.us/j/42 — ";
        value += QByteArray(kLineBytes - value.size(), 'x');
        QByteArray line = "DESCRIPTION:" + value;
        if (folded) {
            QByteArray folding;
            for (qsizetype at = 0; at < line.size(); at += 74)
                folding += (at ? "\r\n " : "") + line.mid(at, 74);
            line = folding;
        }
        QDir().mkpath(fresh.calendarsFolder());
        QFile file(fresh.calendarsFolder() + "/long.ics");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:long\r\nSUMMARY:Long notes\r\n"
                   "DTSTART:20260302T120000Z\r\nDTEND:20260302T123000Z\r\n" +
                   line + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();
        ASSERT_LT(file.size(), 16 * 1024 * 1024);

        const QList<CalendarEvent> events = fresh.events(kFrom, kTo).events;
        ASSERT_EQ(events.size(), 1);
        const CalendarEvent& event = events.first();
        EXPECT_EQ(event.title, "Long notes");
        ASSERT_TRUE(event.notes);
        EXPECT_LE(event.notes->toUtf8().size(), kMaxKeptLine);
        EXPECT_GT(event.notes->size(), kMaxKeptLine / 2);
        EXPECT_EQ(MeetingsTool::makeEvent(event).url, "https://us02web.zoom.us/j/42");
        EXPECT_TRUE(TempLogFolder::loggedText().contains("were cut"));
    }
}

// A calendar rewritten again and again, in place or as a new file renamed over it, is read again each
// time, and what its earlier versions took is given back: memory does not grow with the rewrites.
TEST_F(IcsFolderCalendarStoreTest, RewritingACalendarAgainAndAgainKeepsMemoryBounded) {
    constexpr int kRewrites = 30;
    constexpr size_t kMostGrowth = 4 * 1024 * 1024;
    // A calendar-wide description of half a megabyte and a few hundred meetings; each version's size
    // differs, so each is read again.
    const auto version = [](int n) {
        QByteArray data = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALDESC:d";
        for (int line = 0; line < 7000; ++line)
            data += "\r\n " + QByteArray(74, 'd');
        data += "\r\n";
        for (int i = 0; i < 300; ++i)
            data +=
                QStringLiteral("BEGIN:VEVENT\r\nUID:m%1\r\nSUMMARY:Meeting %1\r\nDTSTART:20260301T120000Z\r\n"
                               "DTEND:20260301T123000Z\r\nDESCRIPTION:Notes %1\r\nEND:VEVENT\r\n")
                    .arg(i)
                    .toUtf8();
        data += QStringLiteral("BEGIN:VEVENT\r\nUID:v\r\nSUMMARY:Version %1%2\r\nDTSTART:20260302T120000Z\r\n"
                               "DTEND:20260302T123000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                    .arg(n)
                    .arg(QString(n, u' '))
                    .toUtf8();
        return data;
    };
    const auto titles = [&] {
        QStringList all;
        for (const CalendarEvent& e : store.events(kFrom, kTo).events)
            all.append(e.title.value_or("").trimmed());
        return all;
    };
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed over" : "rewritten in place");
        write("Quinble/Calendars/work.ics", version(0));
        titles();
        titles();
        const size_t before = heapInUse();
        for (int n = 1; n <= kRewrites; ++n) {
            if (renamed) {
                // The new version is a calendar of its own until it replaces the old one.
                write("Quinble/Calendars/next.ics", version(n));
                EXPECT_EQ(titles(),
                          (QStringList{QString("Version %1").arg(n), QString("Version %1").arg(n - 1)}));
                ASSERT_EQ(
                    std::rename(QFile::encodeName(home.filePath("Quinble/Calendars/next.ics")).constData(),
                                QFile::encodeName(home.filePath("Quinble/Calendars/work.ics")).constData()),
                    0);
            } else {
                write("Quinble/Calendars/work.ics", version(n));
            }
            ASSERT_EQ(titles(), QStringList{QString("Version %1").arg(n)});
        }
        const size_t after = heapInUse();
        EXPECT_LT(after, before + kMostGrowth) << "grew by " << (after - before) / 1024 << " KiB";
    }
}
