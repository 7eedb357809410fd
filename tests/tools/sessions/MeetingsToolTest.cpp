#include "tools/sessions/MeetingsTool.h"
#include "support/TestPorts.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class MeetingsToolTest : public ::testing::Test {
protected:
    QDateTime now() const { return ports.clock.now(); }

    CalendarEvent event(const QString& uid, qint64 startsInSeconds, qint64 lengthSeconds = 1800) {
        CalendarEvent e;
        e.uid = uid;
        e.calendar = "/calendars/work.ics";
        e.title = uid;
        e.start = now().addSecs(startsInSeconds);
        e.end = e.start.addSecs(lengthSeconds);
        e.url = "https://zoom.us/j/" + uid;
        return e;
    }

    MeetingsTool& tool() {
        if (!m_tool) {
            m_tool = std::make_unique<MeetingsTool>(ports.ports());
            QCoreApplication::processEvents(); // the first load waits for the event loop
            record();
        }
        return *m_tool;
    }

    // Titles of the meetings alerted so far, in order.
    QStringList alerted() const { return m_alerts; }
    void watchAlerts() {
        // Every alert shows a window; the title of the one shown tells which meeting fired.
        m_watch = ports.clock.repeat(1s, [this] { record(); });
    }
    void record() {
        MeetingAlertView* window = tool().alertController().window();
        if (window && window != m_lastWindow)
            m_alerts.append(window->meeting().title);
        m_lastWindow = window;
    }
    void advance(std::chrono::milliseconds span) {
        ports.clock.advance(span);
        record();
    }
    int monitors() const { return ports.clock.running(20s); }

    TestPorts ports;

private:
    std::unique_ptr<MeetingsTool> m_tool;
    std::unique_ptr<SessionClock::Timer> m_watch;
    QStringList m_alerts;
    MeetingAlertView* m_lastWindow = nullptr;
};

} // namespace

TEST_F(MeetingsToolTest, SettingsReadTheirDefaultsAndAreWrittenOnEveryAssignment) {
    EXPECT_TRUE(tool().alertEnabled());
    EXPECT_EQ(tool().leadMinutes(), 2.0);
    EXPECT_TRUE(tool().autoOpenLink());
    EXPECT_TRUE(tool().playSound());
    tool().setLeadMinutes(2);
    tool().setPlaySound(true);
    tool().setAutoOpenLink(false);
    EXPECT_EQ(defaultsDouble(*ports.defaults, "meet.lead", -1), 2.0);
    EXPECT_TRUE(defaultsBool(*ports.defaults, "meet.sound", false));
    EXPECT_FALSE(defaultsBool(*ports.defaults, "meet.autoOpen", true));

    TestPorts stored;
    stored.defaults->setBool("meet.alert", false);
    stored.defaults->setDouble("meet.lead", 7);
    MeetingsTool reread(stored.ports());
    EXPECT_FALSE(reread.alertEnabled());
    EXPECT_EQ(reread.leadMinutes(), 7.0);
}

TEST_F(MeetingsToolTest, AlertFiresOnceInsideTheLeadWindowOnTheFirstTickThere) {
    // 2 min 10 s ahead: outside the 2-minute lead until ticks of 20 s bring it inside.
    ports.calendar.all = {event("standup", 130)};
    watchAlerts();
    tool();
    EXPECT_EQ(monitors(), 1);
    EXPECT_TRUE(alerted().isEmpty());
    advance(19s);
    EXPECT_TRUE(alerted().isEmpty()); // 111 s ahead, but no tick yet
    advance(1s);                      // the tick at 110 s ahead
    EXPECT_EQ(alerted(), QStringList{"standup"});
    EXPECT_EQ(ports.sounds.played, QStringList{"Ping"});
    EXPECT_EQ(ports.links.opened, QList<QUrl>{QUrl("https://zoom.us/j/standup")});
    tool().alertController().closeAlert();
    advance(4min);
    EXPECT_EQ(alerted(), QStringList{"standup"});
    EXPECT_EQ(ports.sounds.played.size(), 1);
}

TEST_F(MeetingsToolTest, AMeetingUnderWayAlertsUntilFiveMinutesAfterItsStart) {
    const struct {
        qint64 startedSecondsAgo;
        bool alerts;
    } cases[] = {{290, true}, {299, true}, {300, false}, {900, false}};
    for (const auto& c : cases) {
        TestPorts fresh;
        CalendarEvent e = event("late", -c.startedSecondsAgo);
        e.start = fresh.clock.now().addSecs(-c.startedSecondsAgo);
        e.end = e.start.addSecs(3600);
        fresh.calendar.all = {e};
        MeetingsTool late(fresh.ports());
        QCoreApplication::processEvents();
        EXPECT_EQ(late.alertController().window() != nullptr, c.alerts) << c.startedSecondsAgo;
    }
}

TEST_F(MeetingsToolTest, SnoozeHoldsTheAlertForAMinuteThenFiresAgainWhileStillInTime) {
    ports.calendar.all = {event("review", 60)};
    watchAlerts();
    tool();
    ASSERT_EQ(alerted(), QStringList{"review"});
    tool().snooze(*tool().nextMeeting(), 1);
    EXPECT_EQ(tool().alertController().window(), nullptr);
    advance(59s);
    EXPECT_EQ(alerted(), QStringList{"review"});
    advance(21s); // the first tick at least a minute later
    EXPECT_EQ(alerted(), (QStringList{"review", "review"}));

    // Snoozed past five minutes after the start, it stays quiet.
    tool().snooze(*tool().nextMeeting(), 6);
    advance(10min);
    EXPECT_EQ(alerted().size(), 2);
}

TEST_F(MeetingsToolTest, SwitchingTheAlertStopsAndStartsTheMonitor) {
    ports.calendar.all = {event("later", 3600)};
    tool();
    EXPECT_EQ(monitors(), 1);
    tool().setAlertEnabled(false);
    EXPECT_EQ(monitors(), 0);
    EXPECT_FALSE(tool().isActive());
    ports.calendar.all = {event("soon", 30)};
    tool().setAlertEnabled(true);
    EXPECT_EQ(monitors(), 1);
    // The tick at once saw the new meeting.
    ASSERT_NE(tool().alertController().window(), nullptr);
    EXPECT_EQ(tool().alertController().window()->meeting().title, "soon");
    tool().setAlertEnabled(true);
    EXPECT_EQ(monitors(), 1);
}

TEST_F(MeetingsToolTest, MeetingsWithoutUidAndOccurrencesOfASeriesAlertOncePerOccurrence) {
    CalendarEvent noUid = event("", 60);
    noUid.title = "No UID";
    ports.calendar.all = {noUid};
    watchAlerts();
    tool();
    advance(4min);
    EXPECT_EQ(alerted(), QStringList{"No UID"});

    // A daily series: each day's occurrence has the same UID and its own original start.
    ports.calendar.all.clear();
    for (int day = 0; day < 2; ++day) {
        CalendarEvent daily = event("daily", 24 * 3600 * day + 600, 900);
        daily.occurrence = daily.start;
        ports.calendar.all.append(daily);
    }
    advance(24h + 10min);
    EXPECT_EQ(alerted(), (QStringList{"No UID", "daily", "daily"}));
}

TEST_F(MeetingsToolTest, AutoOpenSkipsTheFallbackAndOnlyWebLinksEverOpen) {
    CalendarEvent agenda = event("agenda", 60);
    agenda.url = "https://example.com/agenda"; // no meeting host: the fallback link
    ports.calendar.all = {agenda};
    tool();
    ASSERT_NE(tool().alertController().window(), nullptr);
    EXPECT_TRUE(ports.links.opened.isEmpty());
    tool().join(*tool().nextMeeting());
    EXPECT_EQ(ports.links.opened, QList<QUrl>{QUrl("https://example.com/agenda")});
    EXPECT_EQ(tool().alertController().window(), nullptr);

    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"}) {
        MeetingEvent other = *tool().nextMeeting();
        other.url = QString::fromLatin1(link);
        tool().join(other);
    }
    EXPECT_EQ(ports.links.opened.size(), 1);
}

TEST_F(MeetingsToolTest, OnlyTheFirstMeetingIsConsideredWhileItRuns) {
    ports.calendar.all = {event("long", -60, 3600), event("next", 600)};
    watchAlerts();
    tool();
    advance(12min);
    EXPECT_EQ(alerted(), QStringList{"long"});
    EXPECT_EQ(tool().nextMeeting()->title, "long");
}

TEST_F(MeetingsToolTest, AccessIsAskedForOnlyWhileUndetermined) {
    ports.calendar.accessNow = CalendarAccess::notDetermined;
    ports.calendar.all = {event("soon", 60)};
    EXPECT_EQ(tool().status(), "Grant calendar access");
    tool().setActive(true);
    EXPECT_EQ(ports.calendar.requests, 1);
    EXPECT_TRUE(tool().alertEnabled());
    EXPECT_EQ(monitors(), 0);
    ports.calendar.answerRequest(CalendarAccess::fullAccess);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool().authorized());
    EXPECT_EQ(monitors(), 1);
    EXPECT_EQ(tool().status(), "Next · soon in 1 min");

    TestPorts refused;
    refused.calendar.accessNow = CalendarAccess::denied;
    MeetingsTool denied(refused.ports());
    denied.setActive(true);
    EXPECT_EQ(refused.calendar.settingsOpened, 1);
    EXPECT_EQ(refused.calendar.requests, 0);
    EXPECT_TRUE(denied.alertEnabled());
    EXPECT_EQ(refused.clock.running(20s), 0);

    TestPorts writeOnly;
    writeOnly.calendar.accessNow = CalendarAccess::writeOnly;
    MeetingsTool limited(writeOnly.ports());
    limited.requestAccess();
    EXPECT_FALSE(limited.authorized());
    EXPECT_EQ(writeOnly.calendar.requests, 0);
}

TEST_F(MeetingsToolTest, UpcomingLeavesOutAllDayAndEndedEventsInStartOrder) {
    CalendarEvent allDay = event("holiday", -3600, 24 * 3600);
    allDay.allDay = true;
    ports.calendar.all = {event("b", 3600), event("ended", -3600, 600), allDay, event("a", 1800),
                          event("b2", 3600)};
    tool().setAlertEnabled(false);
    tool().refresh();
    QStringList titles;
    for (const MeetingEvent& m : tool().upcoming())
        titles.append(m.title);
    EXPECT_EQ(titles, (QStringList{"a", "b", "b2"}));
    EXPECT_EQ(tool().status(), "Next · a in 30 min");
}

TEST_F(MeetingsToolTest, PreviewFiresTheDemoMeetingWithoutTouchingTheOnceOnlyRecord) {
    ports.calendar.accessNow = CalendarAccess::fullAccess;
    tool().previewAlert();
    ASSERT_NE(tool().alertController().window(), nullptr);
    const MeetingEvent demo = tool().alertController().window()->meeting();
    EXPECT_EQ(demo.title, "Design Review");
    EXPECT_EQ(demo.service(), "Google Meet");
    EXPECT_EQ(demo.startsIn(now()), "in 2 min");
    EXPECT_TRUE(demo.url->startsWith("https://meet.google.invalid/"));
    EXPECT_EQ(ports.links.opened, QList<QUrl>{QUrl(*demo.url)});

    ports.calendar.all = {event("real", 600)};
    tool().refresh();
    tool().previewAlert();
    EXPECT_EQ(tool().alertController().window()->meeting().title, "real");
    ports.clock.advance(8min + 20s);
    EXPECT_EQ(ports.sounds.played.size(), 3); // the tick still alerts the previewed meeting
}

// In the application the calendars are first read once the dashboard has been painted.
TEST_F(MeetingsToolTest, ADelayedFirstLoadReadsTheCalendarsOnlyAfterTheDelay) {
    ports.calendar.all = {event("standup", 600)};
    AppPorts delayedPorts = ports.ports();
    delayedPorts.firstModuleReadDelay = 50ms;
    MeetingsTool delayed(delayedPorts);
    QCoreApplication::processEvents();
    EXPECT_EQ(delayed.status(), "No meetings today");
    EXPECT_EQ(monitors(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return delayed.nextMeeting().has_value(); }, 20000));
    EXPECT_EQ(delayed.nextMeeting()->title, "standup");
    EXPECT_EQ(monitors(), 1);
}
