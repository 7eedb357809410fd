// Meetings as users' calendar files hold them, read by the real reader (libical), alerting in real windows
// on a display with a window manager, on the test's clock. The user dismisses each alert as it comes unless
// a test says otherwise.
#include "support/MeetingsOnFiles.h"
#include "ui/TextLabel.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The clock starts at 12:00 UTC on Monday 2 March 2026.
QDateTime at(int hour, int minute, int day = 2) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

class MeetingsOnFilesX11 : public MeetingsOnFiles {
protected:
    // Until `end`, each alert dismissed `after` it came on screen.
    void dismissEachUntil(const QDateTime& end, std::chrono::seconds after = 0s) {
        while (now() < end) {
            if (!shown.empty() && onScreen() == shown.back().meeting.title &&
                shown.back().at.secsTo(now()) >= after.count())
                tool().alertController().closeAlert();
            advance(1s);
        }
    }
    QString alertText(const char* name) {
        auto* label = tool().alertController().window()->findChild<TextLabel*>(name);
        return label && label->isVisibleTo(tool().alertController().window()) ? label->text() : QString();
    }
    // Each alert shown came on the first tick inside its window: at most 20 s after it opened.
    void expectAlertedInTheirWindows(const QList<QDateTime>& starts) {
        ASSERT_EQ(shown.size(), size_t(starts.size()));
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(shown[i].meeting.title.toStdString() + " at " +
                         shown[i].meeting.start.toString(Qt::ISODate).toStdString());
            EXPECT_EQ(shown[i].meeting.start, starts[qsizetype(i)]);
            const QDateTime opens = shown[i].meeting.start.addSecs(-120);
            EXPECT_GE(shown[i].at, opens);
            EXPECT_LE(shown[i].at, opens.addSecs(20));
        }
    }
};

struct Series {
    const char* name;
    QByteArray events;
    QList<QDateTime> starts; // today's from 12:00
};

void PrintTo(const Series& series, std::ostream* out) {
    *out << series.name;
}

class SeriesOnFiles : public MeetingsOnFilesX11, public testing::WithParamInterface<Series> {};

} // namespace

// Every occurrence a rule of a real meeting allows is a meeting, however close to the one before: each
// alerts once, on the first tick inside its window after the one before was dismissed.
TEST_P(SeriesOnFiles, EveryOccurrenceAlertsOnceInItsWindow) {
    writeCalendar("work.ics", icsCalendar(GetParam().events));
    tool();
    dismissEachUntil(GetParam().starts.last().addSecs(6 * 60));
    expectAlertedInTheirWindows(GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(
    RealMeetings, SeriesOnFiles,
    testing::Values(
        Series{"TwoSlotsAnHour",
               icsEvent("slots@work", "Office hours", at(11, 19, 1), 20, "FREQ=HOURLY;BYMINUTE=19,49"),
               {at(12, 19), at(12, 49)}},
        Series{"ADailySeriesWithAnExtraDate",
               icsEvent("daily@work", "Standup", at(12, 10, 1), 15, "FREQ=DAILY",
                        "RDATE:" + icsTime(at(12, 30)) + "\r\n"),
               {at(12, 10), at(12, 30)}},
        Series{"TomorrowsOccurrenceMovedToToday",
               icsEvent("daily@work", "Standup", at(12, 10, 1), 15, "FREQ=DAILY") +
                   "BEGIN:VEVENT\r\nUID:daily@work\r\nRECURRENCE-ID:" + icsTime(at(12, 10, 3)).toUtf8() +
                   "\r\nSUMMARY:Standup (moved)\r\nDTSTART:" + icsTime(at(12, 25)).toUtf8() +
                   "\r\nDURATION:PT15M\r\nEND:VEVENT\r\n",
               {at(12, 10), at(12, 25)}},
        Series{"BackToBackInterviewSlots",
               icsEvent("interviews@work", "Interview", at(12, 10), 25, "FREQ=MINUTELY;INTERVAL=25;COUNT=3"),
               {at(12, 10), at(12, 35), at(13, 0)}}),
    [](const testing::TestParamInfo<Series>& info) { return std::string(info.param.name); });

// Exporters number their UIDs: "Budget review" at work and "Dentist" at home, both 1@export and at the same
// start, are two meetings. Both alert, one after the other, and the alert on screen says the other waits;
// left on screen, its countdown moves on.
TEST_F(MeetingsOnFilesX11, OneUidInTwoCalendarsIsTwoMeetings) {
    writeCalendar("work.ics", icsCalendar(icsEvent("1@export", "Budget review", at(12, 10), 30)));
    writeCalendar("home.ics", icsCalendar(icsEvent("1@export", "Dentist", at(12, 10), 30)));
    tool();
    advance(8min);
    ASSERT_EQ(shown.size(), 1u);
    const QString first = onScreen();
    EXPECT_EQ(alertText("alertCountdown"), "in 2 min");
    EXPECT_EQ(alertText("alertWaiting"), "1 more alert waiting");

    advance(6min); // away: 4 minutes after the start
    EXPECT_EQ(onScreen(), first);
    EXPECT_EQ(alertText("alertCountdown"), "now");
    tool().alertController().closeAlert();
    record();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(QSet<QString>({shown[0].meeting.title, shown[1].meeting.title}),
              QSet<QString>({"Budget review", "Dentist"}));
    EXPECT_EQ(alertText("alertWaiting"), "");
    dismissEachUntil(at(12, 30));
    EXPECT_EQ(shown.size(), 2u);
}

// Two accounts hold copies of one meeting, 4 minutes apart (one synced the organiser's move, the other not
// yet): each copy alerts once, however long both stay in their windows.
TEST_F(MeetingsOnFilesX11, CopiesOfOneMeetingInTwoCalendarsAlertOnceEach) {
    writeCalendar("work.ics", icsCalendar(icsEvent("2@export", "Planning", at(12, 10), 30)));
    writeCalendar("personal.ics", icsCalendar(icsEvent("2@export", "Planning", at(12, 14), 30)));
    tool();
    dismissEachUntil(at(12, 30), 5s);
    expectAlertedInTheirWindows({at(12, 10), at(12, 14)});
}

// The same in one calendar, an export that merged both accounts: each copy alerts once.
TEST_F(MeetingsOnFilesX11, CopiesOfOneMeetingInOneCalendarAlertOnceEach) {
    writeCalendar("merged.ics", icsCalendar(icsEvent("2@export", "Planning", at(12, 10), 30) +
                                            icsEvent("2@export", "Planning", at(12, 14), 30)));
    tool();
    dismissEachUntil(at(12, 30), 5s);
    expectAlertedInTheirWindows({at(12, 10), at(12, 14)});
}

// A meeting the organiser cancelled (STATUS:CANCELLED, as calendar servers keep it) is neither listed nor
// alerted, nor is a cancelled occurrence of a series; the series' other occurrences, and tentative and
// confirmed meetings, are.
TEST_F(MeetingsOnFilesX11, ACancelledMeetingRaisesNoAlert) {
    writeCalendar("cancelled.ics", icsCalendar(icsEvent("review@work", "Cancelled review", at(12, 5), 30, {},
                                                        "STATUS:CANCELLED\r\n")));
    writeCalendar(
        "series.ics",
        icsCalendar(icsEvent("hourly@work", "Hourly check", at(9, 10), 10, "FREQ=HOURLY") +
                    "BEGIN:VEVENT\r\nUID:hourly@work\r\nRECURRENCE-ID:" + icsTime(at(12, 10)).toUtf8() +
                    "\r\nSUMMARY:Hourly check\r\nSTATUS:CANCELLED\r\nDTSTART:" +
                    icsTime(at(12, 10)).toUtf8() + "\r\nDURATION:PT10M\r\nEND:VEVENT\r\n"));
    writeCalendar(
        "held.ics",
        icsCalendar(icsEvent("tentative@work", "Tentative sync", at(12, 15), 10, {}, "STATUS:TENTATIVE\r\n") +
                    icsEvent("confirmed@work", "Confirmed 1:1", at(12, 20), 10, {}, "STATUS:CONFIRMED\r\n")));
    tool();
    QStringList listed;
    for (const MeetingEvent& meeting : tool().upcoming())
        listed.append(meeting.title + meeting.start.toString(" hh:mm"));
    EXPECT_EQ(listed.mid(0, 3),
              (QStringList{"Tentative sync 12:15", "Confirmed 1:1 12:20", "Hourly check 13:10"}));
    dismissEachUntil(at(13, 12));
    expectAlertedInTheirWindows({at(12, 15), at(12, 20), at(13, 10)});
}

// A meeting whose alert waited behind another until it had ended, the user away, is told as missed while
// away, not dropped without a trace.
TEST_F(MeetingsOnFilesX11, AnAlertThatWaitedUntilItsMeetingEndedIsToldAsMissed) {
    writeCalendar("work.ics", icsCalendar(icsEvent("long@work", "Long review", at(12, 10), 60)));
    writeCalendar("home.ics", icsCalendar(icsEvent("quick@home", "Quick check", at(12, 11), 5)));
    tool();
    advance(20min);
    EXPECT_EQ(onScreen(), "Long review");
    EXPECT_TRUE(tool().missed().isEmpty());
    tool().alertController().closeAlert();
    EXPECT_EQ(onScreen(), "");
    ASSERT_EQ(tool().missed().size(), 1);
    EXPECT_EQ(tool().missed().first().title, "Quick check");
    advance(1min);
    EXPECT_EQ(tool().missed().size(), 1);
}
