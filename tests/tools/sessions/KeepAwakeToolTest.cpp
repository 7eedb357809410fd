/*
 * Tests the keep awake tool without a page or a bus: sessions, triggers, saved state and
 * closed-lid mode, on fake ports and a fake clock. A test sets ports or stored settings, calls the
 * tool, moves the clock and then checks status, holds, running timers and what was stored. Two
 * timers matter: a one-second ticker that counts a session down, and a five-second poll that
 * follows triggers, retries refused holds and repeats requests to the battery helper. Settings
 * meant to be in place from the start must be stored before the first tool() call, which creates
 * the tool.
 */
#include "tools/sessions/KeepAwakeTool.h"
#include "support/TestPorts.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using State = KeepAwakeTool::ClamshellState;

namespace {

// The saved end of a session is a number of seconds from this moment; 0 is kept for a session
// without an end.
const QDateTime kReference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// Turns a date into that number. For 12:15 UTC on 2 March 2026 the result is 794146500: 9191 days
// of 86400 seconds and 44100 seconds of the day.
double savedEnd(const QDateTime& date) {
    return static_cast<double>(kReference.msecsTo(date)) / 1000.0;
}

// The tool is the last member, so it is destroyed before the ports it uses.
class KeepAwakeToolTest : public ::testing::Test {
protected:
    KeepAwakeTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<KeepAwakeTool>(ports.ports());
        return *m_tool;
    }
    // Read with a fallback of true, so an expected false shows that the tool really stored it. The
    // end below falls back to -1 for the same reason, as 0 is a real saved value.
    bool savedManualOn() const { return defaultsBool(*ports.defaults, "ka.manualOn", true); }
    double savedEndDate() const { return defaultsDouble(*ports.defaults, "ka.endDate", -1); }
    // The fake clock is asked by interval: one second is the countdown, five seconds the poll. A
    // new timer with one of these intervals would be counted here as well.
    int tickers() const { return ports.clock.running(1s); }
    int pollers() const { return ports.clock.running(5s); }
    // Held power holds: identifier to whether each keeps the display awake.
    const QMap<quint32, bool>& held() const { return ports.powerAssertions.held; }
    void writeDesktopEntry(const QString& file, const QString& name, const QString& exec) {
        QFile entry(apps.filePath(file));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // Both values go in with one arg call, so percent signs within name or exec are left as
        // they are.
        entry.write(
            QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
    }

    TestPorts ports;
    QTemporaryDir apps;

private:
    std::unique_ptr<KeepAwakeTool> m_tool;
};

} // namespace

TEST(FormatRemaining, RoundsToWholeSecondsAndPicksTheUnit) {
    // Rounding comes before the choice of unit, so 59.6 becomes 60 and shows as 1m, while 59.4
    // stays 59s. From a minute up the rest is cut: 899 seconds are 14 minutes and 59 seconds and
    // show as 14m.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0s"},     {29.5, "30s"},   {59.4, "59s"},     {59.6, "1m"},     {899, "14m"},
        {3599, "59m"}, {3600, "1h 0m"}, {17999, "4h 59m"}, {18000, "5h 0m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatRemaining(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST_F(KeepAwakeToolTest, TimedSessionCountsDownAndEndsOnTheTickAtItsEnd) {
    ports.defaults->setString("ka.duration", "m15");
    tool().start(); // at 12:00:00
    EXPECT_EQ(*tool().endDate(), QDateTime(QDate(2026, 3, 2), QTime(12, 15), Qt::UTC));
    EXPECT_TRUE(savedManualOn());
    EXPECT_EQ(savedEndDate(), savedEnd(*tool().endDate()));

    // Times are counted from the start of the session. At 14 minutes and 30.4 seconds, 29.6
    // seconds are left, which round to 30s.
    const struct {
        std::chrono::milliseconds at;
        const char* status;
    } steps[] = {
        {0ms, "On · 15m left"},        {1s, "On · 14m left"},
        {14min, "On · 1m left"},       {14min + 30400ms, "On · 30s left"},
        {14min + 59s, "On · 1s left"},
    };
    std::chrono::milliseconds elapsed = 0ms;
    for (const auto& step : steps) {
        // advance takes a step, not a point in time, so the part already passed is subtracted.
        ports.clock.advance(step.at - elapsed);
        elapsed = step.at;
        EXPECT_EQ(tool().status(), QString::fromUtf8(step.status)) << step.at.count();
        EXPECT_TRUE(tool().isActive());
    }
    // One tick for each of the 899 seconds passed since the start.
    EXPECT_EQ(tool().tick(), 899);

    ports.clock.advance(15min - elapsed); // the tick at 12:15:00
    // Running out has to leave nothing behind: no hold, no timer and no saved session that a later
    // launch would resume.
    EXPECT_FALSE(tool().isActive());
    EXPECT_FALSE(tool().manualOn());
    EXPECT_EQ(tool().status(), "Off");
    EXPECT_TRUE(held().isEmpty());
    EXPECT_FALSE(savedManualOn());
    EXPECT_EQ(savedEndDate(), 0.0);
    EXPECT_EQ(tickers(), 0);
    EXPECT_EQ(pollers(), 0);
}

TEST_F(KeepAwakeToolTest, IndefiniteSessionHoldsTheDisplayUntilStopped) {
    tool().setActive(true);
    EXPECT_FALSE(tool().endDate());
    EXPECT_EQ(tool().status(), "On · indefinite");
    EXPECT_EQ(held().values(), QList<bool>{true});
    EXPECT_EQ(ports.powerAssertions.lastName, "Quinble — Keep Awake");
    EXPECT_EQ(tickers(), 1);
    // Together with a saved ka.manualOn, an end of 0 marks a session to resume without an end.
    EXPECT_EQ(savedEndDate(), 0.0);

    tool().setActive(false);
    EXPECT_EQ(tool().status(), "Off");
    EXPECT_TRUE(held().isEmpty());
    EXPECT_EQ(tickers(), 0);
    EXPECT_FALSE(savedManualOn());
}

TEST_F(KeepAwakeToolTest, SwitchingKeepDisplayAwakeReplacesTheHoldOnlyWhileActive) {
    tool().setKeepDisplayAwake(false);
    // While nothing is active the choice is only stored, and no hold is taken.
    EXPECT_EQ(ports.powerAssertions.createCalls, 0);
    EXPECT_FALSE(defaultsBool(*ports.defaults, "ka.keepDisplay", true));

    tool().start();
    const quint32 systemHold = tool().assertion().assertionID();
    EXPECT_EQ(held(), (QMap<quint32, bool>{{systemHold, false}}));
    tool().update(); // the same kind is kept
    EXPECT_EQ(tool().assertion().assertionID(), systemHold);

    // The other kind needs a new hold. The map compared below has one entry, which shows that the
    // old hold was released.
    tool().setKeepDisplayAwake(true);
    EXPECT_NE(tool().assertion().assertionID(), systemHold);
    EXPECT_EQ(held(), (QMap<quint32, bool>{{tool().assertion().assertionID(), true}}));
}

TEST_F(KeepAwakeToolTest, StoredSettingsAreReadWithTheirDefaults) {
    // h7 is no known duration, so the tool falls back to indefinite.
    ports.defaults->setString("ka.duration", "h7");
    EXPECT_EQ(tool().selectedDuration(), KeepAwakeDuration::indefinite);
    EXPECT_TRUE(tool().keepDisplayAwake());
    tool().setSelectedDuration(KeepAwakeDuration::h2);
    EXPECT_EQ(ports.defaults->string("ka.duration"), "h2");
}

TEST_F(KeepAwakeToolTest, LaunchRestoresResumesOrDiscardsTheSavedSession) {
    const QDateTime now = ports.clock.now();
    // A resumed session wins over a launch start: with 5400 seconds saved the status is 1h 30m,
    // not the 15 minutes of the chosen duration. A launch start only happens when nothing could be
    // resumed, as with an end one minute ago and m30, which gives 1800 seconds.
    const struct {
        const char* name;
        std::optional<double> endOffset; // none: no saved session; 0 means an indefinite one
        bool activateOnLaunch;
        const char* duration;
        const char* status;
        std::optional<double> endAfter; // offset from now
        bool savedOnAfter;
    } cases[] = {
        {"indefinite resumes", 0.0, false, "m15", "On · indefinite", std::nullopt, true},
        {"timed resumes without a launch start", 5400.0, true, "m15", "On · 1h 30m left", 5400.0, true},
        {"expired is discarded", -60.0, false, "m15", "Off", std::nullopt, false},
        {"expired, then a launch start", -60.0, true, "m30", "On · 30m left", 1800.0, true},
        {"nothing saved, a launch start", std::nullopt, true, "indefinite", "On · indefinite", std::nullopt,
         true},
        {"nothing saved", std::nullopt, false, "m15", "Off", std::nullopt, false},
        // An edited end: never further off than the longest session, and only when it is a time.
        {"beyond the longest session is cut to it", 1e12, false, "m15", "On · 5h 0m left", 18000.0, true},
        {"far beyond the range is cut too", 1e300, false, "m15", "On · 5h 0m left", 18000.0, true},
        {"far in the past is discarded", -1e300, false, "m15", "Off", std::nullopt, false},
        {"not a number is discarded", std::numeric_limits<double>::quiet_NaN(), false, "m15", "Off",
         std::nullopt, false},
        {"infinity is discarded", std::numeric_limits<double>::infinity(), false, "m15", "Off", std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        TestPorts fresh;
        if (c.endOffset) {
            fresh.defaults->setBool("ka.manualOn", true);
            // The offset is added as a double, so 1e300, infinity and NaN reach the store without
            // an integer conversion. NaN compares unequal to 0 and so takes the second branch too.
            fresh.defaults->setDouble("ka.endDate", *c.endOffset == 0 ? 0.0 : savedEnd(now) + *c.endOffset);
        }
        fresh.defaults->setBool("ka.activateOnLaunch", c.activateOnLaunch);
        fresh.defaults->setString("ka.duration", c.duration);
        KeepAwakeTool restored(fresh.ports());
        restored.restoreOnLaunch();

        EXPECT_EQ(restored.status(), QString::fromUtf8(c.status)) << c.name;
        EXPECT_EQ(restored.endDate().has_value(), c.endAfter.has_value()) << c.name;
        // The guard keeps an empty end, already reported above, from being dereferenced.
        if (c.endAfter && restored.endDate()) {
            EXPECT_EQ(*restored.endDate(), now.addSecs(static_cast<qint64>(*c.endAfter))) << c.name;
        }
        EXPECT_EQ(defaultsBool(*fresh.defaults, "ka.manualOn", false), c.savedOnAfter) << c.name;
        // A discarded session has its end cleared to 0. Cases that never saved one are left out,
        // as the tool need not have written anything.
        if (!c.savedOnAfter && c.endOffset) {
            EXPECT_EQ(defaultsDouble(*fresh.defaults, "ka.endDate", -1), 0.0) << c.name;
        }
    }
}

TEST_F(KeepAwakeToolTest, PowerTriggerHoldsAfterStopAndFollowsThePlugWithinAPoll) {
    ports.acPower.onMains = true;
    tool().start();
    tool().setTriggerWhileOnPower(true);
    // Stopping ends the manual session only; the trigger still holds on mains, so keep awake goes
    // on.
    tool().stop();
    EXPECT_TRUE(tool().isActive());
    EXPECT_EQ(tool().status(), "On · trigger active");
    EXPECT_EQ(pollers(), 1);

    ports.acPower.onMains = false;
    ports.clock.advance(5s);
    EXPECT_FALSE(tool().isActive());
    EXPECT_FALSE(tool().isOnACPower());
    EXPECT_EQ(pollers(), 1); // the trigger is still on

    ports.acPower.onMains = true;
    ports.clock.advance(5s);
    EXPECT_TRUE(tool().isActive());

    // Switching the trigger off counts at once, without a poll, and with no trigger or session
    // left the poll ends.
    tool().setTriggerWhileOnPower(false);
    EXPECT_FALSE(tool().isActive());
    EXPECT_EQ(pollers(), 0);
}

TEST_F(KeepAwakeToolTest, DurationChipDuringATriggerStartsASession) {
    // Mains power makes the trigger hold already, yet start must still begin a session, whose time
    // left then takes the place of the trigger text.
    tool().setTriggerWhileOnPower(true);
    tool().setSelectedDuration(KeepAwakeDuration::h1);
    tool().start();
    EXPECT_EQ(tool().status(), "On · 1h 0m left");
    EXPECT_TRUE(tool().manualOn());
}

TEST_F(KeepAwakeToolTest, ApplicationTriggerHoldsWhileItsProgramRuns) {
    // The Exec line ends in a field code, %F, which is not part of the program: the running
    // process below has only the path before it as its executable.
    writeDesktopEntry("org.example.Editor.desktop", "Editor", "/opt/editor/bin/editor %F");
    ports.applications = ApplicationDirectory({apps.path()});
    tool().setTriggerAppBundleID("org.example.Editor.desktop");
    tool().setTriggerWhileAppRunning(true);
    EXPECT_FALSE(tool().isActive());

    UserProcess shell, editor;
    shell.executable = "/usr/bin/bash";
    shell.command = {"bash"};
    editor.executable = "/opt/editor/bin/editor";
    editor.command = {"editor", "notes.txt"};
    // The shell stays in the list from here on and shows that another program does not make the
    // trigger hold.
    ports.processes.running = {shell, editor};
    ports.clock.advance(5s);
    EXPECT_TRUE(tool().isActive());
    EXPECT_EQ(tool().status(), "On · trigger active");

    // Takes out the editor, which is last, and leaves the shell.
    ports.processes.running.removeLast();
    ports.clock.advance(5s);
    EXPECT_FALSE(tool().isActive());

    ports.processes.running.append(editor);
    tool().setTriggerAppBundleID(""); // no application chosen: the trigger never holds
    ports.clock.advance(5s);
    EXPECT_FALSE(tool().isActive());
}

TEST_F(KeepAwakeToolTest, ChoosingTheTriggerApplicationStoresItsEntry) {
    writeDesktopEntry("org.example.Editor.desktop", "Editor", "editor");
    ports.applications = ApplicationDirectory({apps.path()});

    ports.applicationPicker.answer = apps.filePath("org.example.Editor.desktop");
    tool().chooseTriggerApp();
    // The picker opens in the folder of the application directory, and what is stored is the file
    // name of the entry, not its path.
    EXPECT_EQ(ports.applicationPicker.lastStartFolder, apps.path());
    EXPECT_EQ(ports.defaults->string("ka.appBundle"), "org.example.Editor.desktop");
    EXPECT_EQ(ports.defaults->string("ka.appName"), "Editor");
    // Choosing an application does not switch its trigger on.
    EXPECT_FALSE(tool().triggerWhileAppRunning());

    // An empty answer means that nothing was picked and leaves the earlier choice in place.
    ports.applicationPicker.answer = "";
    tool().chooseTriggerApp();
    EXPECT_EQ(tool().triggerAppBundleID(), "org.example.Editor.desktop");

    // A file without a desktop entry group clears the id, which keeps the trigger from holding,
    // while the name still shows the file name without its ending.
    QFile notAnEntry(apps.filePath("notes.desktop"));
    ASSERT_TRUE(notAnEntry.open(QIODevice::WriteOnly));
    notAnEntry.write("plain text\n");
    notAnEntry.close();
    ports.applicationPicker.answer = notAnEntry.fileName();
    tool().chooseTriggerApp();
    EXPECT_EQ(tool().triggerAppBundleID(), "");
    EXPECT_EQ(tool().triggerAppName(), "notes");
}

// A refused hold used to be given up for good in an indefinite session: the ticker stopped and no
// poll ran. The poll now retries while a manual session wants keep awake and nothing is held.
TEST_F(KeepAwakeToolTest, RefusedHoldIsRetriedByThePoll) {
    ports.powerAssertions.refuse = true;
    tool().start();
    EXPECT_TRUE(tool().manualOn());
    EXPECT_FALSE(tool().isActive());
    EXPECT_EQ(tool().status(), "Off");
    // No trigger is on, so this poll runs for the refused hold alone.
    EXPECT_EQ(pollers(), 1);

    // This poll is refused as well, and the session must outlast it for the next one to succeed.
    ports.clock.advance(5s);
    EXPECT_FALSE(tool().isActive());
    ports.powerAssertions.refuse = false;
    ports.clock.advance(5s);
    EXPECT_TRUE(tool().isActive());
    EXPECT_EQ(tool().status(), "On · indefinite");
    EXPECT_EQ(pollers(), 0); // nothing left to retry, no trigger on

    ports.powerAssertions.refuse = true;
    tool().stop();
    EXPECT_EQ(pollers(), 0); // no session wants a hold any more
}

// Adds the battery helper to the fixture. Closed-lid mode works apart from keep awake sessions: it
// shares the five-second poll but does not make the tool active.
class ClamshellTest : public KeepAwakeToolTest {
protected:
    FakeBatteryHelper& helper() { return ports.batteryHelper; }
    // For answers that are not held: handles the pending events, so that a reply queued on the
    // event loop reaches the tool before the next check.
    void answersArrive() { QCoreApplication::processEvents(); }
};

TEST_F(ClamshellTest, EnabledHelperAppliesAndTheSubtitleFollowsThePowerSource) {
    // Holding the answer makes the state between request and reply visible.
    helper().holdSleepAnswers = true;
    tool().setClamshellMode(true);
    EXPECT_EQ(tool().clamshellState(), State::applying);
    EXPECT_EQ(tool().clamshellSubtitle(), "Applying system sleep setting");
    EXPECT_EQ(helper().sleepRequests, std::vector<bool>{true});
    EXPECT_EQ(pollers(), 1);

    helper().answerSleep(true);
    EXPECT_EQ(tool().clamshellState(), State::active);
    EXPECT_EQ(tool().clamshellSubtitle(), "AC power connected");

    // Each poll asks again; a confirmed state stays active meanwhile.
    ports.acPower.onMains = false;
    ports.clock.advance(5s);
    EXPECT_EQ(helper().sleepRequests, (std::vector<bool>{true, true}));
    EXPECT_EQ(tool().clamshellState(), State::active);
    // The subtitle follows the current power source even though the state itself did not change.
    EXPECT_EQ(tool().clamshellSubtitle(), "Battery power");
    EXPECT_FALSE(tool().isActive()); // keep awake itself stays off
}

TEST_F(ClamshellTest, HelperThatIsNotEnabledIsRegisteredOrNamedInTheSubtitle) {
    // What counts is the status after registering, not whether the call succeeded: in the first
    // case it succeeds, yet the helper still waits for approval.
    const struct {
        BatteryHelper::Status status;
        bool registerSucceeds;
        BatteryHelper::Status afterRegister;
        State state;
        const char* subtitle;
    } cases[] = {
        {BatteryHelper::Status::requiresApproval, true, BatteryHelper::Status::requiresApproval,
         State::needsHelper, "Approve the helper when asked"},
        {BatteryHelper::Status::notRegistered, false, BatteryHelper::Status::notRegistered,
         State::needsHelper, "Battery helper not installed"},
        {BatteryHelper::Status::notRegistered, true, BatteryHelper::Status::enabled, State::applying,
         "Applying system sleep setting"},
    };
    for (const auto& c : cases) {
        TestPorts fresh;
        fresh.batteryHelper.currentStatus = c.status;
        fresh.batteryHelper.registerSucceeds = c.registerSucceeds;
        fresh.batteryHelper.statusAfterRegister = c.afterRegister;
        KeepAwakeTool tool(fresh.ports());
        tool.setClamshellMode(true);
        EXPECT_EQ(fresh.batteryHelper.registerCalls, 1) << c.subtitle;
        EXPECT_EQ(tool.clamshellState(), c.state) << c.subtitle;
        EXPECT_EQ(tool.clamshellSubtitle(), QString::fromUtf8(c.subtitle));
        // A sleep request goes out only to a helper that is enabled after registering.
        EXPECT_EQ(fresh.batteryHelper.sleepRequests.size(), c.state == State::applying ? 1u : 0u)
            << c.subtitle;
    }
}

TEST_F(ClamshellTest, ApprovalIsPickedUpByTheNextPoll) {
    helper().currentStatus = BatteryHelper::Status::requiresApproval;
    tool().setClamshellMode(true);
    EXPECT_EQ(tool().clamshellState(), State::needsHelper);

    // The status changes without a call on the tool, as when the user approves elsewhere, so it
    // takes the poll to notice it.
    helper().currentStatus = BatteryHelper::Status::enabled;
    helper().holdSleepAnswers = true;
    ports.clock.advance(5s);
    EXPECT_EQ(tool().clamshellState(), State::applying);
    EXPECT_EQ(helper().sleepRequests, std::vector<bool>{true});
}

TEST_F(ClamshellTest, FailedReplyShowsFailedThenApplyingAgainAtTheNextPoll) {
    // This answer is not held, so answersArrive has to run before the failed state is checked.
    helper().sleepAnswer = false;
    tool().setClamshellMode(true);
    answersArrive();
    EXPECT_EQ(tool().clamshellState(), State::failed);
    EXPECT_EQ(tool().clamshellSubtitle(), "Could not apply the system sleep setting");

    // Held, so that the repeated request stays open and shows as applying. A failed state gives
    // way to applying, whereas a confirmed one stays active while a poll asks again.
    helper().holdSleepAnswers = true;
    ports.clock.advance(5s);
    EXPECT_EQ(tool().clamshellState(), State::applying);
    helper().answerSleep(true);
    EXPECT_EQ(tool().clamshellState(), State::active);
}

// Switching the mode off shows off at once; a restore of sleep that the helper did not confirm is
// sent again at each poll until it is.
TEST_F(ClamshellTest, SwitchingOffRetriesTheRestoreOfSleepUntilItSucceeds) {
    helper().holdSleepAnswers = true;
    tool().setClamshellMode(true);
    helper().answerSleep(true);

    tool().setClamshellMode(false);
    EXPECT_EQ(tool().clamshellState(), State::off);
    EXPECT_EQ(helper().sleepRequests, (std::vector<bool>{true, false}));
    // A refused restore keeps the poll running although the mode is off.
    helper().answerSleep(false);
    EXPECT_EQ(pollers(), 1);
    ports.clock.advance(5s);
    EXPECT_EQ(helper().sleepRequests, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(tool().clamshellState(), State::off);
    helper().answerSleep(true);
    EXPECT_EQ(pollers(), 0);
    // The third request was confirmed, so further time must not bring a fourth.
    ports.clock.advance(5s);
    EXPECT_EQ(helper().sleepRequests.size(), 3u);

    // Switched on again before the helper answered: the late answer changes nothing.
    tool().setClamshellMode(true);
    tool().setClamshellMode(false);
    tool().setClamshellMode(true);
    helper().answerSleep(true);
    helper().answerSleep(false);
    // The last choice stands, and one poll runs for it, whatever the two answers said.
    EXPECT_TRUE(tool().clamshellMode());
    EXPECT_EQ(pollers(), 1);
}

TEST_F(ClamshellTest, LateAnswersOfAnAbandonedRequestAreIgnored) {
    helper().holdSleepAnswers = true;
    tool().setClamshellMode(true);
    // The helper stops being enabled between the request and the switch-off, with the first
    // request still open.
    helper().currentStatus = BatteryHelper::Status::notRegistered;
    helper().registerSucceeds = false;
    tool().setClamshellMode(false); // nothing is sent to a helper that is not enabled
    EXPECT_EQ(tool().clamshellState(), State::off);
    // Confirms the request made while the mode was on. If it were taken, the state would jump from
    // off to active.
    helper().answerSleep(true);
    EXPECT_EQ(tool().clamshellState(), State::off);
}

TEST_F(ClamshellTest, LaunchWithTheModeOnAppliesAndPolls) {
    // Stored before the first tool() call, so the tool finds the mode on; restoreOnLaunch then
    // sends the request without any call of setClamshellMode.
    ports.defaults->setBool("ka.clamshell", true);
    helper().holdSleepAnswers = true;
    tool().restoreOnLaunch();
    EXPECT_EQ(helper().sleepRequests, std::vector<bool>{true});
    EXPECT_EQ(tool().clamshellState(), State::applying);
    EXPECT_EQ(pollers(), 1);
    EXPECT_FALSE(tool().isActive());
}
