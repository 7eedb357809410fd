/*
 * Runs the battery tool against the application's D-Bus client and a real helper process on a
 * private bus, with the remaining ports faked. A changed option goes from the tool through the
 * client to the helper, which checks with polkit and writes the battery's sysfs files; the answer
 * returns through the client to the tool's enforcement() and the page. Tests read both ends. As
 * the work spans processes, they wait with QTest::qWaitFor, which keeps the event loop running,
 * and use short plain waits to show that nothing more happens. Supplies are added before the bus
 * world starts, and the client and tool are built after it.
 */
#include "app/AppState.h"
#include "platform/battery-helper/DBusBatteryHelper.h"
#include "platform/power/LogindResumeNotifier.h"
#include "shared/BatteryHelperInfo.h"
#include "shell/ToolRowView.h"
#include "support/BatteryHelperBus.h"
#include "support/ChildProcess.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/system/BatteryDetailView.h"
#include "tools/system/BatteryTool.h"
#include "ui/FSwitch.h"
#include "ui/PanelHeader.h"
#include "ui/StatusPill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// The battery tool with the application's helper client, the real helper activated on a private
// bus, and the wake-up signal from the logind mock.
class BatteryToolWithHelper : public testing::Test {
protected:
    // Brings up the chain in the order it depends on: battery files, bus, helper, client, tool.
    // Options stored in fakes.defaults have to be there before the call, because the tool is built
    // here. With helperInstalled false the bus has no helper to start. A failed ASSERT leaves this
    // method but not the test that called it.
    void start(const QMap<QString, QString>& battery, bool helperInstalled = true) {
        world.sysfs().addSupply("BAT0", battery);
        ASSERT_TRUE(world.start());
        if (helperInstalled) {
            ASSERT_TRUE(world.installHelper());
        }
        helper = std::make_unique<DBusBatteryHelper>(world.bus().connection(),
                                                     [this](const QString& line) { log << line; });
        resume = std::make_unique<LogindResumeNotifier>(world.bus().connection());
        // The tool takes its level from this fake, while the helper works from the sysfs files.
        // Tests that call start() pass a capacity of 90 to keep the two in step.
        fakes.systemBattery.reading = SystemBatteryReading{90, {}};
        tool = std::make_unique<BatteryTool>(fakes.portsWith(*helper));
        QCoreApplication::processEvents(); // the start-up turn: the helper has not answered yet
        // The real logind listener drives the handler the tool gave its port.
        resume->setWakeHandler([this] { fakes.resume.wake(); });
    }

    // logind sends PrepareForSleep with true just before sleep and with false after waking. The
    // mock emits it on the private bus, so it reaches the listener as a real D-Bus signal.
    void prepareForSleep(bool start) {
        const QDBusMessage reply = world.bus().mockCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "EmitSignal",
            {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", QVariantList{start}});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // Returns as soon as the file holds the value, or false after 10 seconds. The event loop runs
    // meanwhile, which the client needs to receive the helper's answers.
    bool thresholdBecomes(const QString& value) {
        return QTest::qWaitFor(
            [&] { return world.sysfs().read("BAT0", "charge_control_end_threshold") == value; }, 10000);
    }

    // Waits until the helper has answered `count` requests in all.
    bool answered(int count) {
        return QTest::qWaitFor([&] { return log.size() >= count; }, 10000);
    }

    BatteryHelperBus world;
    TestPorts fakes;
    // The client adds a line for an answered request that changes charging; asking the helper what
    // it holds adds none. The size checks in the tests therefore count changes sent.
    QStringList log;
    // Declared after the world and the log and before the tool. Destruction runs in reverse, so
    // the tool goes before the client it refers to, and the client before the log its callback
    // writes to.
    std::unique_ptr<DBusBatteryHelper> helper;
    std::unique_ptr<LogindResumeNotifier> resume;
    std::unique_ptr<BatteryTool> tool;
};

} // namespace

TEST_F(BatteryToolWithHelper, TheLimitComesBackAfterFirmwareDroppedItOnWakeUp) {
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    // The limit is 80 when no other value is stored, which is where the expected threshold comes
    // from.
    tool->setLimitEnabled(true);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "80");

    world.sysfs().write("BAT0", "charge_control_end_threshold", "100"); // as firmware does on resume
    prepareForSleep(true);
    // No event marks a request that is not sent, so the test gives one time to appear and then
    // counts.
    QTest::qWait(300);
    EXPECT_EQ(log.size(), 1) << "going to sleep sends nothing";
    prepareForSleep(false);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "80");

    // The third request puts the threshold back to 100. With nothing left to hold, the wake-up
    // that follows must not add a fourth.
    tool->setLimitEnabled(false);
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100");
    prepareForSleep(false);
    QTest::qWait(300);
    EXPECT_EQ(log.size(), 3) << "nothing to hold after a wake-up with every option off";
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100");
}

TEST_F(BatteryToolWithHelper, SwitchingTheLastOptionOffLeavesNormalCharging) {
    // This battery offers charge_behaviour and no end threshold, so the helper holds the limit by
    // inhibiting the charge, as 90 is above 80.
    start({{"type", "Battery"},
           {"capacity", "90"},
           {"charge_behaviour", "[auto] inhibit-charge force-discharge"}});
    tool->setHeatProtect(true);
    tool->setLimitEnabled(true);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");

    // Switching the tool off takes the log from 2 answers to 5. Waiting for the fifth makes sure
    // that the last line is the closing clearAll and not a step on the way.
    tool->setActive(false);
    ASSERT_TRUE(answered(5));
    EXPECT_EQ(log.last(), "clearAll -> true");
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "auto");
}

// After a reboot firmware charges to 100 again and the helper starts empty; the client only learns
// in the background that the helper answers.
TEST_F(BatteryToolWithHelper, AStoredLimitIsRestoredOnceTheHelperFirstAnswers) {
    // Stored before start(), so that the launch itself finds the limit on; the test switches
    // nothing afterwards.
    fakes.defaults->setBool("bat.limitEnabled", true);
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    ASSERT_TRUE(thresholdBecomes("80"));
    ASSERT_TRUE(answered(1));
    QTest::qWait(300);
    EXPECT_EQ(log.size(), 1) << "sent once";
}

// With no option stored, a launch only asks the helper what it holds: nothing is changed or logged.
TEST_F(BatteryToolWithHelper, ALaunchWithNothingStoredOnlyAsks) {
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    // Once the status is enabled the helper has answered, so the quiet that follows is not just a
    // client still waiting for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->status() == BatteryHelper::Status::enabled; }, 10000));
    QTest::qWait(500);
    // The helper asks polkit about a changing request, so an empty list of checks shows that none
    // arrived.
    EXPECT_EQ(world.authorisationChecks(), QStringList()) << "no changing request";
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100");
    EXPECT_TRUE(log.isEmpty());
    // With the options off and nothing held, nothing is outstanding, and that counts as in force.
    EXPECT_EQ(tool->enforcement(), BatteryTool::Enforcement::inForce);
}

// Tells whether the helper that held the battery is gone, along with what it knew, or still runs
// and can say what it holds.
enum class Left { byKilledHelper, byRunningHelper };

// One earlier launch: what it asked for and the behaviour this forced at a level of 85. The
// arguments begin with the limit, the level to discharge to and the heat ceiling, with 0 for an
// option that is off. {100, 70, 0, 5} drains the battery towards 70, so force-discharge; {80, 0,
// 0, 5} is past its limit, so inhibit-charge.
struct LeftCase {
    const char* name;
    Left left;
    // The values are given as qint64 because QtDBus picks the wire type from the C++ type; a plain
    // int would go out as a 32-bit argument.
    QList<QVariant> apply;
    const char* forced;
};

class LaunchAfterHeldBattery : public BatteryToolWithHelper, public testing::WithParamInterface<LeftCase> {};

// An earlier launch left the battery held: its helper was killed, or its turn-off never got through
// and the helper still runs. A launch with every option off gives normal charging back.
TEST_P(LaunchAfterHeldBattery, GivesNormalChargingBack) {
    // start() is not used here, since the battery has to be held before the client and the tool
    // exist.
    const LeftCase& c = GetParam();
    world.sysfs().addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
    world.sysfs().addSupply("BAT0", {{"type", "Battery"},
                                     {"capacity", "85"},
                                     {"charge_behaviour", "[auto] inhibit-charge force-discharge"}});
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    // Sent straight to the helper, in the role of the earlier launch.
    ASSERT_TRUE(world.callHelper("Apply", c.apply).arguments().value(0).toBool());
    ASSERT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), c.forced);
    if (c.left == Left::byKilledHelper) {
        // SIGKILL gives the helper no chance to restore normal charging on its way out, unlike
        // stopHelper(), so the forced behaviour stays in the file. The wait ends when the bus no
        // longer reports a process for the helper.
        const qint64 pid = world.helperPid();
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor([&] { return world.helperPid() == 0; }, 10000));
        ASSERT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), c.forced);
        // The file now holds just the bare word the helper wrote, while the supply began with a
        // list that marks the current choice in brackets. The next helper should find such a list
        // again, with the forced behaviour as the current one.
        world.sysfs().listBehaviour("BAT0", c.forced);
    }

    helper = std::make_unique<DBusBatteryHelper>(world.bus().connection(),
                                                 [this](const QString& line) { log << line; });
    fakes.systemBattery.reading = SystemBatteryReading{85, {}};
    // No option is stored, so the tool wants nothing held. The release has to come from the launch
    // alone, as the test changes no setting after this.
    tool = std::make_unique<BatteryTool>(fakes.portsWith(*helper));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return world.sysfs().read("BAT0", "charge_behaviour") == "auto"; }, 10000))
        << log.join('\n').toStdString();
    // The file can change before the client has heard back, so the tool's own view is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return tool->enforcement() == BatteryTool::Enforcement::inForce &&
                   tool->status() == "No limit · 85%";
        },
        10000));
}

INSTANTIATE_TEST_SUITE_P(Table, LaunchAfterHeldBattery,
                         testing::Values(LeftCase{"KilledWhileDischarging",
                                                  Left::byKilledHelper,
                                                  {qint64(100), qint64(70), qint64(0), qint64(5)},
                                                  "force-discharge"},
                                         LeftCase{"KilledWhilePaused",
                                                  Left::byKilledHelper,
                                                  {qint64(80), qint64(0), qint64(0), qint64(5)},
                                                  "inhibit-charge"},
                                         LeftCase{"StillHeldByTheRunningHelper",
                                                  Left::byRunningHelper,
                                                  {qint64(80), qint64(0), qint64(0), qint64(5)},
                                                  "inhibit-charge"}),
                         [](const testing::TestParamInfo<LeftCase>& info) {
                             // The name becomes part of the test's name, for which GoogleTest
                             // accepts letters, digits and underscores and needs each to be
                             // unique.
                             return std::string(info.param.name);
                         });

// A refusal is an answer, while a stall leaves the helper's question open until its time runs out.
// The two end in different Failure values and so in different reasons on the page.
enum class Polkit { refuses, stalls };

struct TurnOffCase {
    const char* name;
    Polkit polkit;
    BatteryHelper::Failure failure;
    const char* stateLine;
};

class TurnOffNotTaken : public testing::TestWithParam<TurnOffCase> {};

// The limit is held; polkit then refuses the user, or does not answer; the user switches the limit
// off. The page, its pill and the dashboard row say it is not applied, and it is tried again until
// polkit lets it through.
TEST_P(TurnOffNotTaken, IsSaidOnThePageAndTheRowAndTriedAgain) {
    const TurnOffCase& c = GetParam();
    TempLogFolder logs;
    BatteryHelperBus world;
    world.sysfs().addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
    world.sysfs().addSupply("BAT0", {{"type", "Battery"},
                                     {"capacity", "85"},
                                     {"charge_behaviour", "[auto] inhibit-charge force-discharge"}});
    ASSERT_TRUE(world.start());
    // Keeps the helper's wait for polkit short, so that the stalled case ends well within the 15
    // seconds allowed below.
    ASSERT_TRUE(world.installHelper({"--authorisation-time", "1"}));
    DBusBatteryHelper helper(world.bus().connection());
    TestPorts fakes;
    fakes.systemBattery.reading = SystemBatteryReading{85, {}};
    fakes.defaults->setBool("bat.limitEnabled", true);
    // The client comes before the app, and the app before the page and row, so that none of them
    // outlives what it refers to.
    AppState app(fakes.portsWith(helper));
    BatteryTool& tool = app.battery();
    BatteryDetailView page(tool, app, QColor(50, 215, 75));
    ToolRowView row(tool, app);
    // The limit has to be in force before polkit changes its mind; otherwise the turn-off would
    // have nothing to release.
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.charge() == BatteryHelper::Charge::applied; }, 10000));
    ASSERT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");
    ASSERT_EQ(row.findChild<TextLabel*>("status")->text(), "Charging to 80%");

    if (c.polkit == Polkit::refuses)
        world.allow({});
    else
        ASSERT_TRUE(world.stallPolkit(true));
    page.findChild<FSwitch*>("limitSwitch")->click();
    // The setting changes at once, but the battery stays held by the earlier request. That gap is
    // what stillHeld stands for below: the options are off and normal charging is not confirmed.
    ASSERT_FALSE(tool.limitEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.charge() == BatteryHelper::Charge::notApplied; }, 15000));
    EXPECT_EQ(helper.failure(), c.failure);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");
    EXPECT_EQ(tool.enforcement(), BatteryTool::Enforcement::stillHeld);
    EXPECT_EQ(page.findChild<TextLabel*>("stateLine")->text(), QString::fromUtf8(c.stateLine));
    EXPECT_EQ(page.findChild<PanelHeader*>()->pill()->text(), "Not applied");
    EXPECT_EQ(row.findChild<TextLabel*>("status")->text(), "Not applied");
    EXPECT_EQ(row.findChild<TextLabel*>("status")->color(), Theme::orangeSoft);
    EXPECT_FALSE(tool.isActive()) << "nothing switched on";

    if (c.polkit == Polkit::refuses)
        world.allow({BatteryHelperInfo::chargingAction, BatteryHelperInfo::sleepAction});
    else
        ASSERT_TRUE(world.stallPolkit(false));
    // The test clicks nothing more, so the release has to come from the application's own retry.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return world.sysfs().read("BAT0", "charge_behaviour") == "auto"; }, 20000))
        << "tried again once polkit lets it through";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tool.enforcement() == BatteryTool::Enforcement::inForce; }, 10000));
    EXPECT_EQ(page.findChild<TextLabel*>("stateLine")->text(), "Charging");
    EXPECT_EQ(page.findChild<PanelHeader*>()->pill()->text(), "Off");
    EXPECT_EQ(row.findChild<TextLabel*>("status")->text(), "No limit · 85%");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TurnOffNotTaken,
    testing::Values(
        TurnOffCase{"Refused", Polkit::refuses, BatteryHelper::Failure::notAuthorised,
                    "Not applied: the battery helper hasn’t confirmed that charging is back to normal (not "
                    "authorised; trying again)."},
        TurnOffCase{
            "Unanswered", Polkit::stalls, BatteryHelper::Failure::unanswered,
            "Not applied: the battery helper hasn’t confirmed that charging is back to normal (no answer "
            "in time; trying again)."}),
    [](const testing::TestParamInfo<TurnOffCase>& info) { return std::string(info.param.name); });

// whileRefused is how the tool describes the refused request. once is the outcome the client
// reports after polkit gives in: none for a turn-off, since nothing is then left to enforce.
// battery is the file's content at the end.
struct RefusedCase {
    const char* name;
    bool turnedOff;
    BatteryTool::Enforcement whileRefused;
    BatteryHelper::Charge once;
    const char* battery;
};

class KeptRefusing : public testing::TestWithParam<RefusedCase> {};

// A request polkit keeps refusing (an inactive session, an administrator's rule), a turn-off as much
// as a limit, is tried again after a pause that grows: the root helper each try starts, which holds
// nothing, ends between tries as it does when idle, and the refusal is logged once. Once polkit
// allows, the next try goes through.
TEST_P(KeptRefusing, IsTriedAgainLessAndLessOftenWhileTheHelperEndsBetweenTries) {
    const RefusedCase& c = GetParam();
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0", {{"type", "Battery"},
                                     {"capacity", "85"},
                                     {"charge_behaviour", "[auto] inhibit-charge force-discharge"}});
    ASSERT_TRUE(world.start());
    // Longer than the first pause, shorter than the ones after.
    ASSERT_TRUE(world.installHelper({"--idle-time", "8"}));
    // Refused from the start, so unlike in TurnOffNotTaken the helper never comes to hold the
    // battery and is free to end when idle.
    world.allow({});
    QStringList log;
    DBusBatteryHelper helper(world.bus().connection(), [&](const QString& line) { log << line; });
    TestPorts fakes;
    fakes.systemBattery.reading = SystemBatteryReading{85, {}};
    BatteryTool tool(fakes.portsWith(helper));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.status() == BatteryHelper::Status::enabled; }, 10000));

    tool.setLimitEnabled(true);
    // The turn-off case switches the limit on first, so that there is a request to take back.
    if (c.turnedOff)
        tool.setLimitEnabled(false);
    // The request and the first try again, both refused, by one helper.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.authorisationChecks().size() >= 3; }, 30000));
    // A pid of 0 means the helper had already ended when asked, which counts too. Otherwise the
    // process itself is watched, not its presence on the bus.
    const qint64 pid = world.helperPid();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pid == 0 || !isRunning(pid); }, 60000))
        << "the helper ends between tries";
    EXPECT_EQ(helper.charge(), BatteryHelper::Charge::notApplied);
    EXPECT_EQ(helper.failure(), BatteryHelper::Failure::notAuthorised);
    EXPECT_EQ(tool.enforcement(), c.whileRefused);
    // More than one try has been refused by now, yet the log holds a single error line.
    EXPECT_EQ(log.filter("D-Bus error: ").size(), 1) << log.join('\n').toStdString();

    // The pause between tries has grown by now, so the next one may be a long way off; hence the
    // wait of up to 120 seconds.
    world.allow({BatteryHelperInfo::chargingAction});
    EXPECT_TRUE(QTest::qWaitFor([&] { return helper.charge() == c.once; }, 120000))
        << "the next try goes through";
    EXPECT_EQ(tool.enforcement(), BatteryTool::Enforcement::inForce);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), c.battery);
}

// In the turn-off row the file still holds its initial list, brackets included, because the limit
// was never let through to change it. In the limit row it holds the bare word the helper wrote.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptRefusing,
    testing::Values(RefusedCase{"TurnOff", true, BatteryTool::Enforcement::stillHeld,
                                BatteryHelper::Charge::none, "[auto] inhibit-charge force-discharge"},
                    RefusedCase{"Limit", false, BatteryTool::Enforcement::notApplied,
                                BatteryHelper::Charge::applied, "inhibit-charge"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(BatteryToolWithHelper, AWakeUpRestoresOnceAMissingHelperAnswers) {
    fakes.defaults->setBool("bat.limitEnabled", true);
    // Passing false leaves the bus without a helper, so the stored limit cannot take effect at
    // launch.
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}}, false);
    QTest::qWait(300);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100") << "no helper to ask";
    ASSERT_TRUE(world.installHelper());
    prepareForSleep(false);
    EXPECT_TRUE(thresholdBecomes("80"));
}

// Reinstalling the package stops the helper, which gives back normal charging: the running tool sends
// its limit again and a new helper holds it within seconds. While the bus can start no helper (the
// package is gone), the tool says the limit is not applied, and sends it once a helper can start.
TEST_F(BatteryToolWithHelper, AStoppedHelperGetsTheLimitBackOrThePageSaysItIsNotApplied) {
    fakes.defaults->setBool("bat.limitEnabled", true);
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    ASSERT_TRUE(thresholdBecomes("80"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->charge() == BatteryHelper::Charge::applied; }, 10000));
    EXPECT_EQ(tool->enforcement(), BatteryTool::Enforcement::inForce);

    // Kept to tell the replacement from the helper being stopped: a pid above 0 could otherwise
    // still be the old one.
    const qint64 first = world.helperPid();
    world.stopHelper(); // as the package scripts do
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return world.helperPid() > 0 && world.helperPid() != first && tool->isActive(); }, 10000));
    EXPECT_TRUE(thresholdBecomes("80"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tool->enforcement() == BatteryTool::Enforcement::inForce; }, 5000));

    // Uninstalled before the stop, because the tool's next request would otherwise make the bus
    // start another helper.
    ASSERT_TRUE(world.uninstallHelper());
    world.stopHelper();
    EXPECT_TRUE(thresholdBecomes("100")) << "the stopped helper gave normal charging back";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tool->enforcement() == BatteryTool::Enforcement::notApplied; }, 10000));
    EXPECT_EQ(world.helperPid(), 0);

    // Nothing is changed on the tool here; it has to send its limit again without being asked.
    ASSERT_TRUE(world.installHelper());
    EXPECT_TRUE(thresholdBecomes("80")) << "sent again once the bus can start a helper"
                                        << log.join("\n").toStdString() << int(helper->status());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tool->enforcement() == BatteryTool::Enforcement::inForce; }, 5000));
}

// One helper serves every user and takes the last request; the user whose limit another's request
// replaced is told, and does not take it back by itself when that helper ends.
TEST_F(BatteryToolWithHelper, ALimitReplacedByAnotherUsersIsSaidAndLeftAlone) {
    fakes.defaults->setBool("bat.limitEnabled", true);
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    ASSERT_TRUE(thresholdBecomes("80"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->charge() == BatteryHelper::Charge::applied; }, 10000));

    // Plays the other user. It lives in this same process, so what sets it apart for the helper is
    // its own connection to the bus.
    QDBusConnection other = QDBusConnection::connectToBus(world.bus().address(), "other-user");
    QDBusMessage apply = QDBusMessage::createMethodCall(
        "org.quinble.BatteryHelper", "/org/quinble/BatteryHelper", "org.quinble.BatteryHelper", "Apply");
    apply.setArguments({qint64(60), qint64(0), qint64(0), qint64(5)});
    // A blocking call does not run this thread's event loop, so the client gets to hear of the
    // replacement during the wait further down.
    ASSERT_TRUE(other.call(apply, QDBus::Block, 10000).arguments().value(0).toBool());
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "60") << "the last request wins";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tool->enforcement() == BatteryTool::Enforcement::replaced; }, 5000));

    // In the test before this one, a stopped helper made the tool send its limit again. Here the
    // limit in force was not its own, so it must send nothing, and without a request the bus
    // starts no new helper.
    world.stopHelper();
    QTest::qWait(1000);
    EXPECT_EQ(world.helperPid(), 0) << "nothing of ours to take back";
    EXPECT_EQ(tool->enforcement(), BatteryTool::Enforcement::replaced);

    // A change made by the user is a fresh request: it brings up a helper again and ends the
    // replaced state.
    tool->setChargeLimit(85);
    EXPECT_TRUE(thresholdBecomes("85")) << "the user's next change is theirs again";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tool->enforcement() == BatteryTool::Enforcement::inForce; }, 5000));
    // Qt keeps named connections in a list for the whole process, so this one is removed by name
    // when the test is done with it.
    QDBusConnection::disconnectFromBus("other-user");
}
