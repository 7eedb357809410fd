#include "tools/sessions/MeetingsTool.h"
#include "platform/calendar/IcsFolderCalendarStore.h"
#include "support/MeetingReads.h"
#include "support/MeetingsOnFiles.h"
#include "support/OrdinaryFileAccess.h"
#include "support/TestPorts.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <ctime>
#include <limits>

#include <QCoreApplication>
#include <QSemaphore>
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
            waitForMeetingReads(*m_tool);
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
    // Second by second, each read back before the next tick.
    void advance(std::chrono::milliseconds span) {
        for (auto left = span; left > 0ms; left -= 1s) {
            ports.clock.advance(std::min<std::chrono::milliseconds>(left, 1s));
            waitForMeetingReads(tool());
            record();
        }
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

// An edited lead time is used within the page's 1 to 15 minutes: the first tick, 20 s in, alerts for
// a meeting just inside that lead and not for one 30 s further off.
TEST(MeetingsToolStoredLead, IsUsedWithinThePagesRange) {
    const struct {
        UserDefaults::Value stored;
        double lead;
        qint64 alertsAt; // seconds ahead at launch
    } cases[] = {
        {1e300, 15, 910},
        {-1e300, 1, 70},
        {std::numeric_limits<qint64>::min(), 1, 70},
        {std::numeric_limits<double>::quiet_NaN(), 2, 130},
        {QString("soon"), 2, 130},
    };
    for (const auto& c : cases) {
        for (const qint64 ahead : {c.alertsAt, c.alertsAt + 30}) {
            SCOPED_TRACE(testing::Message() << "row " << &c - cases << ", " << ahead << " s ahead");
            TestPorts ports;
            ports.defaults->setValue("meet.lead", c.stored);
            CalendarEvent e;
            e.uid = "standup";
            e.title = "standup";
            e.start = ports.clock.now().addSecs(ahead);
            e.end = e.start.addSecs(900);
            ports.calendar.all = {e};
            MeetingsTool tool(ports.ports());
            waitForMeetingReads(tool);
            EXPECT_EQ(tool.leadMinutes(), c.lead);
            for (int second = 0; second < 20; ++second) {
                ports.clock.advance(1s);
                waitForMeetingReads(tool);
            }
            EXPECT_EQ(tool.alertController().window() != nullptr, ahead == c.alertsAt);
        }
    }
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
        waitForMeetingReads(late);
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
    waitForMeetingReads(tool());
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
    advance(20min);
    ports.clock.advance(23h); // ticks without a look at the alert window between them
    waitForMeetingReads(tool());
    advance(1h);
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

// A meeting under way holds no later one back: each alerts on the first tick inside its own window.
TEST_F(MeetingsToolTest, EachMeetingAlertsInItsWindowWhileAnotherRuns) {
    ports.calendar.all = {event("long", -60, 3600), event("next", 600)};
    watchAlerts();
    tool();
    EXPECT_EQ(alerted(), QStringList{"long"});
    advance(7min + 59s);
    EXPECT_EQ(alerted(), QStringList{"long"}); // 121 s ahead
    advance(1s);                               // the tick at 120 s ahead
    EXPECT_EQ(alerted(), (QStringList{"long", "next"}));
    EXPECT_EQ(tool().nextMeeting()->title, "long");
}

// A calendar that floods the alert with meetings starting now holds no other calendar's meeting back: the
// real one comes on screen on the first tick inside its window and stays there, the flood waiting behind
// it.
TEST_F(MeetingsToolTest, AFloodOfMeetingsStartingNowHoldsNoOtherCalendarsMeetingBack) {
    for (int i = 0; i < 2000; ++i) {
        CalendarEvent tick = event(QString("tick-%1").arg(i), i / 10, 1);
        tick.title = "Tick";
        tick.calendar = "/calendars/hostile.ics";
        ports.calendar.all.append(tick);
    }
    for (int minute = 0; minute < 10; ++minute) {
        CalendarEvent every = event("every-minute", 30 + minute * 60, 10);
        every.title = "Every minute";
        every.calendar = "/calendars/hostile.ics";
        every.occurrence = every.start;
        ports.calendar.all.append(every);
    }
    CalendarEvent real = event("real", 300);
    real.title = "Real";
    ports.calendar.all.append(real);
    watchAlerts();
    tool();
    advance(2min + 59s);
    EXPECT_FALSE(alerted().contains("Real"));
    advance(1s); // the tick at which its window opens, 120 s ahead
    ASSERT_FALSE(alerted().isEmpty());
    EXPECT_EQ(alerted().last(), "Real");
    advance(1min + 30s);
    EXPECT_EQ(alerted().last(), "Real");
}

// The calendars are read as far ahead as the lead reaches: a meeting just after midnight alerts on the
// first tick inside its window, before midnight.
TEST(MeetingsToolMidnight, AMeetingJustAfterMidnightAlertsWhenItsWindowOpens) {
    const struct {
        double lead;
        QTime launch;
        QTime start; // the next day
    } cases[] = {{2, QTime(23, 58, 30), QTime(0, 1)}, {15, QTime(23, 44, 30), QTime(0, 0, 30)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead);
        TestPorts ports;
        const QDate day(2026, 3, 2);
        ports.clock.setWallClock(QDateTime(day, c.launch));
        ports.defaults->setDouble("meet.lead", c.lead);
        CalendarEvent e;
        e.uid = "early";
        e.title = "Early";
        e.start = QDateTime(day.addDays(1), c.start);
        e.end = e.start.addSecs(1800);
        ports.calendar.all = {e};
        MeetingsTool tool(ports.ports());
        waitForMeetingReads(tool);
        const QDateTime opens = e.start.addSecs(-qint64(c.lead * 60));
        while (!tool.alertController().window() && ports.clock.now() < e.start) {
            ports.clock.advance(1s);
            waitForMeetingReads(tool);
        }
        ASSERT_NE(tool.alertController().window(), nullptr);
        EXPECT_GE(ports.clock.now(), opens);
        EXPECT_LE(ports.clock.now(), opens.addSecs(20));
        EXPECT_EQ(tool.upcoming().size(), 1);
    }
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
    waitForMeetingReads(tool());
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
    waitForMeetingReads(tool());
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
    waitForMeetingReads(tool());
    tool().previewAlert();
    EXPECT_EQ(tool().alertController().window()->meeting().title, "real");
    advance(8min + 20s);
    EXPECT_EQ(ports.sounds.played.size(), 3); // the tick still alerts the previewed meeting
}

// A slow calendar holds up nothing but its own read: asking meanwhile queues exactly one more, and
// the tick that started the read decides the alert on what it brings back.
TEST_F(MeetingsToolTest, ReadsRunOffTheGuiThreadOneAtATime) {
    QSemaphore gate;
    ports.calendar.gate = &gate;
    ports.calendar.all = {event("standup", 60)};
    MeetingsTool slow(ports.ports());
    QCoreApplication::processEvents(); // the first read starts and waits at the gate
    EXPECT_TRUE(slow.isRefreshing());
    slow.refresh();
    slow.refresh();
    ports.clock.advance(20s);
    EXPECT_EQ(slow.status(), "No meetings today");
    EXPECT_EQ(slow.alertController().window(), nullptr);

    gate.release(2); // the first read and exactly one more
    waitForMeetingReads(slow);
    EXPECT_EQ(ports.calendar.reads, 2);
    EXPECT_EQ(slow.status(), "Next · standup now");
    ASSERT_NE(slow.alertController().window(), nullptr);
    EXPECT_EQ(slow.alertController().window()->meeting().title, "standup");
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

namespace {

// Zone definitions as calendar programs export them, under their own names.
const char* kZoneDefinitions[][2] = {
    {"Europe/Berlin",
     "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
     "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
     "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
     "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
     "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"},
    {"Asia/Tokyo",
     "BEGIN:VTIMEZONE\r\nTZID:Tokyo Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
     "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"},
    {"Asia/Kolkata",
     "BEGIN:VTIMEZONE\r\nTZID:India Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
     "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"},
    {"America/New_York",
     "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
     "BEGIN:STANDARD\r\nDTSTART:16011104T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\n"
     "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
     "BEGIN:DAYLIGHT\r\nDTSTART:16010311T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\n"
     "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"},
    {"Pacific/Auckland",
     "BEGIN:VTIMEZONE\r\nTZID:New Zealand Standard Time\r\n"
     "BEGIN:STANDARD\r\nDTSTART:16010401T030000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=4\r\n"
     "TZOFFSETFROM:+1300\r\nTZOFFSETTO:+1200\r\nEND:STANDARD\r\n"
     "BEGIN:DAYLIGHT\r\nDTSTART:16010924T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=9\r\n"
     "TZOFFSETFROM:+1200\r\nTZOFFSETTO:+1300\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"},
    {"UTC", "BEGIN:VTIMEZONE\r\nTZID:UTC\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
            "TZOFFSETFROM:+0000\r\nTZOFFSETTO:+0000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"},
};

// The process's zone for one scope, as a user's TZ would set it.
class ProcessZone {
public:
    explicit ProcessZone(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ProcessZone() {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_previous;
};

// The zone's own name in a definition.
QByteArray definedName(const char* definition) {
    return QByteArray(definition).split('\n').value(1).mid(5).trimmed();
}

// A calendar folder under a fresh data home holding one file.
QString calendarHome(QTemporaryDir& home, const QByteArray& content) {
    const QString folder = home.filePath("Quinble/Calendars");
    QDir().mkpath(folder);
    QFile file(folder + "/work.ics");
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return home.path();
}

} // namespace

// A daily or weekly series in each zone, begun five weeks ago (on the other side of a change of
// daylight saving time where the zone has one), whose occurrence today starts in five minutes and
// lasts fifteen: read from a file as the user has it, with the zone defined in the file or only
// named, it is the next meeting and it alerts, whatever zone the process runs in.
TEST(MeetingsToolZones, ASeriesInAnyZoneIsListedAndAlertsBeforeItsOccurrenceToday) {
    const QDateTime now(QDate(2026, 4, 10), QTime(8, 0), Qt::UTC);
    const char* rules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"};
    for (const auto& [iana, definition] : kZoneDefinitions) {
        const QDateTime wall = now.addSecs(300).toTimeZone(QTimeZone(iana));
        const QByteArray first = wall.addDays(-35).toString("yyyyMMdd'T'HHmmss").toLatin1();
        const QByteArray elsewhere = qstrcmp(iana, "UTC") == 0 ? "America/Los_Angeles" : "UTC";
        for (const bool defined : {true, false}) {
            const QByteArray tzid = defined ? definedName(definition) : QByteArray(iana);
            for (const char* rule : rules) {
                for (const QByteArray& processZone :
                     {QByteArray(iana), elsewhere, QByteArray("America/Los_Angeles")}) {
                    const std::string label =
                        (tzid + (defined ? " defined, " : " named, ") + rule + ", process in " + processZone)
                            .toStdString();
                    const ProcessZone inZone(processZone);
                    QTemporaryDir home;
                    const QString dataHome = calendarHome(
                        home,
                        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" +
                            QByteArray(defined ? definition : "") +
                            "BEGIN:VEVENT\r\nUID:series@work\r\nSUMMARY:Standup\r\nDTSTART;TZID=" + tzid +
                            ":" + first + "\r\nDURATION:PT15M\r\nRRULE:" + rule +
                            "\r\nLOCATION:https://meet.google.com/std-up\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
                    TestPorts ports;
                    ports.clock.setWallClock(now);
                    ports.defaults->setDouble("meet.lead", 6);
                    IcsFolderCalendarStore files(dataHome, ports.links);
                    ports.calendar.readThrough = &files;
                    MeetingsTool tool(ports.ports());
                    waitForMeetingReads(tool);

                    ASSERT_TRUE(tool.nextMeeting().has_value()) << label;
                    EXPECT_EQ(tool.nextMeeting()->start, now.addSecs(300)) << label;
                    EXPECT_EQ(tool.nextMeeting()->end, now.addSecs(1200)) << label;
                    ASSERT_NE(tool.alertController().window(), nullptr) << label;
                    EXPECT_EQ(tool.alertController().window()->meeting().title, "Standup") << label;
                }
            }
        }
    }
}

// A calendar file the user cannot read (mode 000, the application running as an ordinary user) is named on
// the page; once made readable (chmod alone: its size and time stay as they were) its meeting is listed and
// alerts on the first tick inside its window.
TEST_F(MeetingsOnFiles, AFixedUnreadableCalendarAlertsInItsWindow) {
    const OrdinaryFileAccess ordinary; // the tool's reading thread starts without the rights of root
    const QDateTime start = now().addSecs(600);
    writeCalendar("secret.ics", icsCalendar(icsEvent("secret", "Secret", start, 30)));
    writeCalendar("work.ics", icsCalendar(icsEvent("later", "Later", now().addSecs(7200), 30)));
    ASSERT_TRUE(QFile::setPermissions(calendar("secret.ics"), QFileDevice::Permissions()));
    tool();
    EXPECT_EQ(tool().leftOutCalendars(),
              (QList<CalendarLeftOut>{{calendar("secret.ics"), CalendarLeftOut::Reason::unreadable}}));
    EXPECT_EQ(tool().nextMeeting()->title, "Later");
    advance(60s);

    ASSERT_TRUE(
        QFile::setPermissions(calendar("secret.ics"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QDateTime opens = start.addSecs(-120);
    while (shown.empty() && now() < start)
        advance(1s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].meeting.title, "Secret");
    EXPECT_GE(shown[0].at, opens);
    EXPECT_LE(shown[0].at, opens.addSecs(20));
    EXPECT_TRUE(tool().leftOutCalendars().isEmpty());
}

// A meeting alerted and dismissed, then moved by its organiser (same UID, later today), alerts again on the
// first tick inside its new window; unmoved, it does not alert twice.
TEST_F(MeetingsOnFiles, AMovedMeetingAlertsAgainForItsNewStart) {
    writeCalendar("review.ics", icsCalendar(icsEvent("review", "Review", now().addSecs(60), 30)));
    tool();
    ASSERT_EQ(shown.size(), 1u);
    tool().alertController().closeAlert(); // Dismiss
    advance(3min);
    EXPECT_EQ(shown.size(), 1u);

    const QDateTime moved = now().addSecs(30 * 60);
    writeCalendar("review.ics", icsCalendar(icsEvent("review", "Review", moved, 30)));
    advance(20s);
    EXPECT_EQ(tool().nextMeeting()->start, moved);
    const QDateTime opens = moved.addSecs(-120);
    while (shown.size() == 1 && now() < moved)
        advance(1s);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].meeting.title, "Review");
    EXPECT_GE(shown[1].at, opens);
    EXPECT_LE(shown[1].at, opens.addSecs(20));
}

// Floods of calendars never take the alert from a real meeting: 30 files each of one rule repeating every
// minute are no meetings at all (each is named on the page), and 30 more whose rules repeat every quarter
// of an hour are meetings, each occurrence alerting once, behind the alert shown; the real meeting comes on
// screen on the first tick inside its window and stays there.
TEST_F(MeetingsOnFiles, FloodsOfRepeatingRulesNeverCrowdOutARealMeeting) {
    for (int i = 0; i < 30; ++i) {
        writeCalendar(QString("minutely-%1.ics").arg(i),
                      icsCalendar(icsEvent(QString("minutely-%1").arg(i), "Every minute",
                                           now().addDays(-1).addSecs(i), 1, "FREQ=MINUTELY")));
        writeCalendar(QString("quarterly-%1.ics").arg(i),
                      icsCalendar(icsEvent(QString("quarterly-%1").arg(i), "Every quarter",
                                           now().addDays(-1).addSecs(60 + i), 5,
                                           QString("FREQ=HOURLY;BYMINUTE=1,16,31,46;BYSECOND=%1").arg(i))));
    }
    const QDateTime start = now().addSecs(10 * 60);
    writeCalendar("work.ics", icsCalendar(icsEvent("real", "Real", start, 30)));
    tool();
    int cut = 0;
    for (const CalendarLeftOut& file : tool().leftOutCalendars())
        cut += file.reason == CalendarLeftOut::Reason::repeatsTooOften ? 1 : 0;
    EXPECT_EQ(cut, 30);

    const QDateTime opens = start.addSecs(-120);
    advance(std::chrono::seconds(now().secsTo(opens)) + 20s);
    EXPECT_EQ(onScreen(), "Real");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().meeting.title, "Real");
    EXPECT_GE(shown.back().at, opens);
    EXPECT_LE(shown.back().at, opens.addSecs(20));
    advance(23min - 8min - 20s);
    EXPECT_EQ(onScreen(), "Real");

    // Every alert fired, shown or waiting: the quarters' occurrences of 12:01 and 12:16 and the real one;
    // none of the others.
    QList<MeetingEvent> alerts = tool().alertController().waiting();
    for (const Shown& each : shown)
        alerts.append(each.meeting);
    QHash<QString, QSet<QDateTime>> occurrences;
    for (const MeetingEvent& alert : alerts)
        occurrences[alert.title == "Every quarter" ? alert.uid : alert.title].insert(alert.start);
    EXPECT_EQ(occurrences.size(), 31);
    for (auto series = occurrences.cbegin(); series != occurrences.cend(); ++series)
        EXPECT_EQ(series.value().size(), series.key() == "Real" ? 1 : 2) << series.key().toStdString();
    EXPECT_EQ(ports.sounds.played.size(), 2); // the quarters' first and the real one's
}

// Two meetings in the same minute, in one calendar or two, whether they come at one tick or one after the
// other: each comes on screen and is answered; neither closes the other for good, not even a snooze, and a
// snoozed one comes back on screen when its snooze runs out, the other waiting behind it.
TEST_F(MeetingsToolTest, TwoMeetingsInTheSameMinuteAreEachSeenAndAnswered) {
    const struct {
        const char* name;
        const char* secondCalendar;
        qint64 secondStartsIn;
    } cases[] = {
        {"two calendars, one tick", "/calendars/home.ics", 60},
        {"one calendar, one tick", "/calendars/work.ics", 60},
        {"two calendars, the second a tick later", "/calendars/home.ics", 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPorts fresh;
        CalendarEvent first = event("first", 0);
        first.start = fresh.clock.now().addSecs(60);
        first.end = first.start.addSecs(1800);
        CalendarEvent second = first;
        second.uid = "second";
        second.title = "second";
        second.calendar = c.secondCalendar;
        second.start = fresh.clock.now().addSecs(c.secondStartsIn);
        fresh.calendar.all = {first, second};
        MeetingsTool both(fresh.ports());
        waitForMeetingReads(both);
        const auto onScreen = [&both]() -> QString {
            MeetingAlertView* window = both.alertController().window();
            return window ? window->meeting().title : QString();
        };
        const auto wait = [&](std::chrono::seconds span) {
            for (auto left = span; left > 0s; left -= 1s) {
                fresh.clock.advance(1s);
                waitForMeetingReads(both);
            }
        };
        wait(20s);
        EXPECT_EQ(onScreen(), "first");
        both.snooze(both.alertController().window()->meeting(), 1);
        EXPECT_EQ(onScreen(), "second");
        wait(59s);
        EXPECT_EQ(onScreen(), "second");
        wait(21s); // the first tick after the first's snooze ran out
        EXPECT_EQ(onScreen(), "first");
        both.join(both.alertController().window()->meeting());
        EXPECT_EQ(onScreen(), "second");
        both.alertController().closeAlert(); // Dismiss
        EXPECT_EQ(onScreen(), "");
        EXPECT_TRUE(both.alertController().waiting().isEmpty());
        wait(5min);
        EXPECT_EQ(onScreen(), "");
    }
}
