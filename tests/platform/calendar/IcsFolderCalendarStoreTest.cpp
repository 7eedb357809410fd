#include "platform/calendar/IcsFolderCalendarStore.h"
#include "support/FakeLinkOpener.h"
#include "support/TempLogFolder.h"
#include "tools/sessions/MeetingsTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_EQ(described(store.events(kFrom, kTo)).join('\n').toStdString(),
              expected.join('\n').toStdString());
}

TEST_F(IcsFolderCalendarStoreTest, MeetingIdsStayTheSameAcrossRefreshesAndDifferPerOccurrence) {
    writeFixture();
    const QDateTime to = QDateTime(QDate(2026, 3, 7), QTime(0, 0), Qt::UTC);
    QStringList first;
    for (const CalendarEvent& e : store.events(kFrom, to))
        first.append(MeetingsTool::makeEvent(e).id);
    // A file changed on disk is read again; the others come from the cache. Both keep their ids.
    write("Quinble/Calendars/work/nouid.ics", QByteArray(kNoUid).replace("Bring ideas", "Bring more ideas"));
    QStringList second;
    for (const CalendarEvent& e : store.events(kFrom, to))
        second.append(MeetingsTool::makeEvent(e).id);
    EXPECT_EQ(second, first);
    EXPECT_EQ(QSet<QString>(first.begin(), first.end()).size(), first.size());
    EXPECT_EQ(store.events(kFrom, to).size(), first.size());
}

TEST_F(IcsFolderCalendarStoreTest, ASeriesStartedLongAgoStillReachesToday) {
    write("Quinble/Calendars/old.ics", R"(BEGIN:VCALENDAR
VERSION:2.0
BEGIN:VEVENT
UID:old
SUMMARY:Every minute since 1990
DTSTART:19900101T000000Z
DURATION:PT30S
RRULE:FREQ=MINUTELY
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
    const QList<CalendarEvent> events = store.events(kFrom, kFrom.addSecs(300));
    QStringList titles;
    for (const CalendarEvent& e : events)
        titles.append(e.title.value_or(""));
    EXPECT_EQ(titles.count("Every minute since 1990"), 5);
    EXPECT_EQ(titles.count("Counted"), 0); // its second and last occurrence was on 2 March 09:00
    EXPECT_EQ(store.events(kFrom.addSecs(3600), kFrom.addSecs(3660)).size(), 2);
}

TEST_F(IcsFolderCalendarStoreTest, GarbageAndOversizedFilesReadAsNothing) {
    write("Quinble/Calendars/garbage.ics", "this is not a calendar\n\0\xff\xfe");
    write("Quinble/Calendars/huge.ics", QByteArray(16 * 1024 * 1024 + 1, ' '));
    write("Quinble/Calendars/ok.ics", QString(kOneEvent).arg("Fine").toUtf8());
    const QList<CalendarEvent> events = store.events(kFrom, kTo);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().title, "Fine");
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
    EXPECT_TRUE(store.events(kFrom, kTo).isEmpty());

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
    EXPECT_TRUE(moduleless.events(kFrom, kTo).isEmpty());
    EXPECT_EQ(store.events(kFrom, kTo).size(), 8);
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
    ASSERT_TRUE(QFile::link("/dev/zero", home.filePath("Quinble/Calendars/zero/color")));
    ASSERT_TRUE(QFile::link("/dev/zero", home.filePath("Quinble/Calendars/zero.ics")));

    const QStringList expected = {"Also fine | 0302 12:00-0302 12:30 | #ff0a84ff",
                                  "Fine | 0302 12:00-0302 12:30 | #ff0a84ff"};
    EXPECT_EQ(described(store.events(kFrom, kTo)), expected);
}

// A colour file holds one colour: up to 64 bytes are read, a longer one is not.
TEST_F(IcsFolderCalendarStoreTest, AFolderColourIsReadFromASmallRegularFileOnly) {
    write("Quinble/Calendars/short/ok.ics", QString(kOneEvent).arg("Short").toUtf8());
    write("Quinble/Calendars/short/color", "#FF2968" + QByteArray(57, ' '));
    write("Quinble/Calendars/long/ok.ics", QString(kOneEvent).arg("Long").toUtf8());
    write("Quinble/Calendars/long/color", "#FF2968" + QByteArray(58, ' '));
    EXPECT_EQ(described(store.events(kFrom, kTo)),
              (QStringList{"Long | 0302 12:00-0302 12:30 | #ff0a84ff",
                           "Short | 0302 12:00-0302 12:30 | #ffff2968"}));
}

// Thousands of rules that repeat every second cost one read a bounded number of steps: the read
// stops there, says so once in the log, and keeps what it had.
TEST_F(IcsFolderCalendarStoreTest, OneReadSpendsABoundedBudgetOnRecurrences) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    write("Quinble/Calendars/a-work.ics", QString(kOneEvent).arg("Work").toUtf8());
    QByteArray flood = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int rule = 0; rule < 2000; ++rule)
        flood +=
            QStringLiteral("BEGIN:VEVENT\r\nUID:flood-%1\r\nSUMMARY:Flood\r\nDTSTART:20260302T000000Z\r\n"
                           "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\n")
                .arg(rule)
                .toUtf8();
    write("Quinble/Calendars/b-flood.ics", flood + "END:VCALENDAR\r\n");
    write("Quinble/Calendars/c-later.ics", QString(kOneEvent).arg("Later").toUtf8());

    const QList<CalendarEvent> events = store.events(kFrom, kTo);
    EXPECT_EQ(events.first().title, "Work");
    EXPECT_LE(events.size(), 200001) << "no more occurrences than one read may walk";
    const QString logged = TempLogFolder::loggedText();
    EXPECT_EQ(logged.count("Calendars: stopped reading"), 1) << logged.toStdString();
    EXPECT_TRUE(logged.contains("b-flood.ics")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("1 more files skipped")) << logged.toStdString();
}
