/*
 * Checks how stored settings, the battery reading and the helper's status together decide what
 * BatteryTool sends, shows and keeps. The tests fill a TestPorts with fakes, build the tool on it,
 * drive setters, wake-ups or status changes, and then look at the tool's getters or at the calls
 * the fake helper recorded. Construction alone gives the tool its settings and battery reading,
 * but the start-up restore runs only once events are processed. A test that skips processEvents
 * therefore sees the requests of its own steps and no others.
 */
#include "tools/system/BatteryTool.h"
#include "support/TestPorts.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

using Applied = FakeBatteryHelper::Applied;
using Status = BatteryHelper::Status;

namespace {

// One setting assignment of the table's cases.
enum class Step { none, limitOn, limitOff, dischargeOn, heatOn, heatOff, limitTo, heatTo, samelimit };

// Turns a table step into one setter call. Only limitTo and heatTo use the value; the other steps
// ignore it, so their rows just pass 0. Each case returns the setter's void result, so none can
// fall through into the next.
void run(BatteryTool& tool, Step step, double value) {
    switch (step) {
    case Step::none:
        return;
    case Step::limitOn:
        return tool.setLimitEnabled(true);
    case Step::limitOff:
        return tool.setLimitEnabled(false);
    case Step::dischargeOn:
        return tool.setDischargeEnabled(true);
    case Step::heatOn:
        return tool.setHeatProtect(true);
    case Step::heatOff:
        return tool.setHeatProtect(false);
    case Step::limitTo:
        return tool.setChargeLimit(value);
    case Step::heatTo:
        return tool.setHeatLimit(value);
    // Passes the limit the tool already has, so the row shows whether a setter sends even when
    // nothing changes.
    case Step::samelimit:
        return tool.setChargeLimit(tool.chargeLimit());
    }
}

} // namespace

// Applied holds the limit, the discharge target, the heat limit and the band. A switch that is off
// goes out as a neutral value: 100 for the limit, 0 for discharge or heat. In the worked example
// limitTo sends {80, 0, 35, 5}, limitOff sends {100, 0, 35, 5}, and heatOff leaves nothing on, so
// it becomes a clear-all instead of a third apply. In the 35.7 row heatTo arrives while everything
// is off and causes the one clear-all; heatOn then sends 35.
TEST(BatteryTool, SettingsBatteryAndHelperDecideTheRequestAndTheStatus) {
    const struct {
        const char* name;
        QMap<QString, UserDefaults::Value> stored;
        bool battery;
        Status helper;
        std::vector<std::pair<Step, double>> steps;
        std::vector<Applied> applied;
        int clears;
        // Only the unregistered row expects a registration, and just one: heatOff leaves nothing
        // to hold and needs no helper, while limitOn does.
        int registrations;
        const char* status;
    } cases[] = {
        {"defaults, nothing assigned", {}, true, Status::enabled, {}, {}, 0, 0, "No limit · 80%"},
        {"worked example: limit and heat on",
         {{"bat.limitEnabled", true}, {"bat.heat", true}},
         true,
         Status::enabled,
         {{Step::limitTo, 80}, {Step::limitOff, 0}, {Step::heatOff, 0}},
         {{80, 0, 35, 5}, {100, 0, 35, 5}},
         1,
         0,
         "No limit · 80%"},
        {"heat alone truncates 35.7",
         {},
         true,
         Status::enabled,
         {{Step::heatTo, 35.7}, {Step::heatOn, 0}},
         {{100, 0, 35, 5}},
         1,
         0,
         "Heat protection on · 80%"},
        {"discharge wins over the limit in the status",
         {{"bat.limitEnabled", true}},
         true,
         Status::enabled,
         {{Step::dischargeOn, 0}},
         {{80, 50, 0, 5}},
         0,
         0,
         "Discharging to 50%"},
        {"the same value still sends",
         {{"bat.limitEnabled", true}, {"bat.chargeLimit", 90.0}},
         true,
         Status::enabled,
         {{Step::samelimit, 0}, {Step::samelimit, 0}},
         {{90, 0, 0, 5}, {90, 0, 0, 5}},
         0,
         0,
         "Charging to 90%"},
        {"no battery: stored, never sent",
         {},
         false,
         Status::enabled,
         {{Step::limitOn, 0}, {Step::limitOff, 0}},
         {},
         0,
         0,
         "No battery"},
        {"helper not enabled: no clear-all, an option registers first",
         {},
         true,
         Status::notRegistered,
         {{Step::heatOff, 0}, {Step::limitOn, 0}},
         {{80, 0, 0, 5}},
         0,
         1,
         "Not applied"}, // the row says what the page says: no helper enforces it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPorts fakes;
        // An iterator loop is needed because a range-based for over a QMap yields the values
        // without their keys.
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
            fakes.defaults->setValue(it.key(), it.value());
        if (!c.battery)
            fakes.systemBattery.reading.reset();
        fakes.batteryHelper.currentStatus = c.helper;
        // A later status keeps the helper unregistered, so every assignment registers again.
        fakes.batteryHelper.registerSucceeds = false;
        BatteryTool tool(fakes.ports());
        // Events are not processed in this test. If they were, rows with a stored switch and an
        // enabled helper would get one more apply from the start-up restore, and the expected
        // lists would no longer match the steps.
        EXPECT_TRUE(fakes.batteryHelper.applied.empty()) << "the initialiser sends nothing";
        for (const auto& [step, value] : c.steps)
            run(tool, step, value);
        // The whole list is compared, so a missing, extra or reordered request fails the row. The
        // row that assigns the same value twice relies on this to see two equal entries.
        EXPECT_EQ(fakes.batteryHelper.applied, c.applied);
        EXPECT_EQ(fakes.batteryHelper.clearAllCalls, c.clears);
        EXPECT_EQ(fakes.batteryHelper.registerCalls, c.registrations);
        EXPECT_EQ(tool.status(), QString::fromUtf8(c.status));
    }
}

// Switching off turns the options off one at a time, and each request describes the state at that
// moment. Limit off gives {100, 50, 35, 5}, discharge off gives {100, 0, 35, 5}, and heat off
// leaves nothing on, so a clear-all ends the sequence. Another order of the switches would change
// these values.
TEST(BatteryTool, SwitchingOffSendsEachStepThenClears) {
    TestPorts fakes;
    for (const char* key : {"bat.limitEnabled", "bat.discharge", "bat.heat"})
        fakes.defaults->setBool(key, true);
    BatteryTool tool(fakes.ports());
    // All three switches are already on, so this call has nothing to change and must not send.
    tool.setActive(true);
    EXPECT_TRUE(fakes.batteryHelper.applied.empty());
    tool.setActive(false);
    EXPECT_EQ(fakes.batteryHelper.applied, (std::vector<Applied>{{100, 50, 35, 5}, {100, 0, 35, 5}}));
    EXPECT_EQ(fakes.batteryHelper.clearAllCalls, 1);
    for (const char* key : {"bat.limitEnabled", "bat.discharge", "bat.heat"})
        EXPECT_FALSE(defaultsBool(*fakes.defaults, key, true)) << key;
}

// A wrong type or a non-finite number gives the default, 80 for the limit and 50 for the discharge
// target. A finite number outside the range moves to the nearest end, so 3 becomes 20 and a heat
// limit of 80 becomes 45. The finite check has to come before the clamp: clamping -inf would give
// 20, but its row expects 50.
TEST(BatteryTool, StoredValuesAreTakenOnlyWhenUsable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        QString key;
        UserDefaults::Value stored;
        double expected;
    } cases[] = {
        {"a whole number reads as a double", "bat.chargeLimit", qint64(90), 90},
        {"text is the default", "bat.chargeLimit", QString("90"), 80},
        {"not a number is the default", "bat.chargeLimit", nan, 80},
        {"infinity is the default", "bat.dischargeTarget", -inf, 50},
        {"above the range is clamped", "bat.chargeLimit", 1e300, 100},
        {"below the range is clamped", "bat.dischargeTarget", 3.0, 20},
        {"heat above the range", "bat.heatLimit", 80.0, 45},
        {"band of zero", "bat.sailing", 0.0, 1},
        {"band far out", "bat.sailing", -1e19, 1},
        {"inside the range is kept", "bat.heatLimit", 36.5, 36.5},
    };
    // The values 1e300 and -1e19 do not fit a 64-bit integer, so clamping has to come before any
    // conversion to a whole number, which C++ leaves undefined for them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPorts fakes;
        fakes.defaults->setValue(c.key, c.stored);
        BatteryTool tool(fakes.ports());
        // A key that matches none of the first three falls through to the band, so a row with a
        // new key needs its own branch here.
        const double read = c.key == "bat.chargeLimit"       ? tool.chargeLimit()
                            : c.key == "bat.dischargeTarget" ? tool.dischargeTarget()
                            : c.key == "bat.heatLimit"       ? tool.heatLimit()
                                                             : tool.sailingBand();
        EXPECT_EQ(read, c.expected);
    }
    TestPorts fakes;
    fakes.defaults->setString("bat.limitEnabled", "yes");
    EXPECT_FALSE(BatteryTool(fakes.ports()).limitEnabled()) << "a mistyped switch is off";
}

// Level, power and health are taken over separately. A reading without a level keeps 57 but still
// replaces the health and the mains state, while a missing reading turns hasBattery off and leaves
// the health at 313 cycles.
TEST(BatteryTool, RefreshReadsLevelPowerAndHealth) {
    TestPorts fakes;
    fakes.systemBattery.reading = SystemBatteryReading{57, {312, 91, 30.5}};
    fakes.acPower.onMains = false;
    BatteryTool tool(fakes.ports());
    EXPECT_EQ(tool.currentLevel(), 57);
    EXPECT_FALSE(tool.isCharging());
    ASSERT_TRUE(tool.health().has_value());
    EXPECT_EQ(*tool.health(), (BatteryHealth{312, 91, 30.5}));
    EXPECT_EQ(tool.accessory(), ToolAccessory::value("57%"));

    // No usable level leaves the last one; the battery going away keeps the last readings.
    fakes.systemBattery.reading = SystemBatteryReading{std::nullopt, {313, 90, 0}};
    fakes.acPower.onMains = true;
    tool.refresh();
    EXPECT_EQ(tool.currentLevel(), 57);
    EXPECT_TRUE(tool.isCharging());
    EXPECT_EQ(tool.health()->cycleCount, 313);

    fakes.systemBattery.reading.reset();
    // Connected after the earlier refresh, so it counts only the signal of the refresh that loses
    // the battery.
    QSignalSpy changed(&tool, &QuinbleTool::changed);
    tool.refresh();
    EXPECT_FALSE(tool.hasBattery());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(tool.status(), "No battery");
    EXPECT_EQ(tool.health()->cycleCount, 313);
}

// Firmware drops the thresholds on resume and the helper forgets on restart: the configuration is
// sent again after a wake-up and once after start-up, but only where there is something to hold
// and the helper is enabled.
TEST(BatteryTool, WakeUpAndStartUpSendTheConfigurationAgain) {
    const struct {
        const char* name;
        bool optionOn;
        bool battery;
        Status helper;
        // Applies expected from start-up alone. A wake-up adds the same number again, hence the
        // doubled count after wake().
        size_t sends;
        // Asked once a launch what an earlier launch left held, with nothing to send instead.
        int leftoverAsks;
    } cases[] = {
        {"an option on", true, true, Status::enabled, 1, 0},
        {"all off", false, true, Status::enabled, 0, 1},
        {"no battery", true, false, Status::enabled, 0, 0},
        {"helper waits for approval", true, true, Status::requiresApproval, 0, 0},
        {"helper not registered", true, true, Status::notRegistered, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPorts fakes;
        fakes.defaults->setBool("bat.heat", c.optionOn);
        if (!c.battery)
            fakes.systemBattery.reading.reset();
        fakes.batteryHelper.currentStatus = c.helper;
        BatteryTool tool(fakes.ports());
        EXPECT_TRUE(fakes.batteryHelper.applied.empty()) << "nothing from the initialiser itself";
        // Runs the start-up work the constructor left for the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(fakes.batteryHelper.applied.size(), c.sends) << "after start-up";
        fakes.resume.wake();
        EXPECT_EQ(fakes.batteryHelper.applied.size(), 2 * c.sends) << "after a wake-up";
        EXPECT_EQ(fakes.batteryHelper.leftoverAsks, c.leftoverAsks) << "at launch only";
        // A restore does not register the helper, even in the row where it is not registered.
        // Registering belongs to a setter that turns an option on.
        EXPECT_EQ(fakes.batteryHelper.registerCalls, 0);
        EXPECT_EQ(fakes.batteryHelper.clearAllCalls, 0);
    }
}

// The client learns the helper's status in the background: the restore waits for its first
// answer as enabled, once after start-up and once after each wake-up.
TEST(BatteryTool, TheRestoreWaitsForTheHelperToAnswerAsEnabled) {
    TestPorts fakes;
    fakes.defaults->setBool("bat.limitEnabled", true);
    fakes.batteryHelper.currentStatus = Status::notFound;
    BatteryTool tool(fakes.ports());
    QCoreApplication::processEvents();
    EXPECT_TRUE(fakes.batteryHelper.applied.empty());

    // Changes the fake's status and then processes events, so that work queued in reply is done
    // before the next check.
    const auto answer = [&](Status status) {
        fakes.batteryHelper.changeStatus(status);
        QCoreApplication::processEvents();
    };
    answer(Status::enabled);
    EXPECT_EQ(fakes.batteryHelper.applied, (std::vector<Applied>{{80, 0, 0, 5}}));
    // The helper goes away and comes back, but the start-up restore is already spent. Only a
    // wake-up arms another one.
    answer(Status::notFound);
    answer(Status::enabled);
    EXPECT_EQ(fakes.batteryHelper.applied.size(), 1u) << "only the first answer after start-up";

    answer(Status::notFound);
    const int refreshes = fakes.batteryHelper.statusRefreshes;
    // The wake-up comes while the helper is notFound, so it asks for the status and sends nothing
    // yet. The next enabled answer brings the send and takes the count from 1 to 2.
    fakes.resume.wake();
    EXPECT_EQ(fakes.batteryHelper.statusRefreshes, refreshes + 1) << "a wake-up asks the helper anew";
    EXPECT_EQ(fakes.batteryHelper.applied.size(), 1u);
    answer(Status::enabled);
    EXPECT_EQ(fakes.batteryHelper.applied.size(), 2u);
    EXPECT_EQ(fakes.batteryHelper.registerCalls, 0);
}

// A request polkit refused or nobody answered is sent again, a turn-off as much as an apply; one the
// helper answered with a failure is not.
TEST(BatteryTool, ARequestNotTakenIsTriedAgain) {
    using Charge = BatteryHelper::Charge;
    using Failure = BatteryHelper::Failure;
    const struct {
        const char* name;
        bool limitOn;
        Failure failure;
        bool retried;
    } cases[] = {
        {"refused turn-off", false, Failure::notAuthorised, true},
        {"unanswered turn-off", false, Failure::unanswered, true},
        {"refused apply", true, Failure::notAuthorised, true},
        {"failed apply", true, Failure::other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPorts fakes;
        fakes.defaults->setBool("bat.limitEnabled", c.limitOn);
        BatteryTool tool(fakes.ports());
        QCoreApplication::processEvents();
        // Applies and clear-alls are added up because the retry sends whichever the switches call
        // for: an apply with the limit on, a clear-all with nothing on. With the limit on, the sum
        // already includes the apply of the start-up restore.
        const size_t sent = fakes.batteryHelper.applied.size() + size_t(fakes.batteryHelper.clearAllCalls);
        fakes.batteryHelper.setCharge(Charge::notApplied, c.failure);
        EXPECT_EQ(tool.status(), "Not applied");
        EXPECT_EQ(tool.statusColor(), Theme::orangeSoft);
        if (!c.retried)
            continue;
        // qWaitFor keeps the event loop running, which a delayed retry needs, and returns as soon
        // as the sum rises; 20000 ms is only the upper bound.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return fakes.batteryHelper.applied.size() + size_t(fakes.batteryHelper.clearAllCalls) > sent;
            },
            20000));
        EXPECT_EQ(fakes.batteryHelper.clearAllCalls > 0, !c.limitOn);
    }
}

// Without a battery a switch does nothing: it is not stored, not sent, and not counted as active.
TEST(BatteryTool, WithoutABatteryTheSwitchesDoNothing) {
    TestPorts fakes;
    fakes.systemBattery.reading.reset();
    fakes.defaults->setBool("bat.discharge", true);
    BatteryTool tool(fakes.ports());
    EXPECT_FALSE(tool.isActive()) << "a stored switch counts for nothing without a battery";
    // Each refused setter call still emits changed although the value stays off, so a switch that
    // was flipped on screen can go back. Two calls give two signals.
    QSignalSpy changed(&tool, &QuinbleTool::changed);
    tool.setLimitEnabled(true);
    tool.setHeatProtect(true);
    EXPECT_FALSE(tool.limitEnabled());
    EXPECT_FALSE(tool.heatProtect());
    // The key must be absent altogether; a stored false would fail here too.
    EXPECT_FALSE(fakes.defaults->contains("bat.limitEnabled"));
    EXPECT_EQ(changed.size(), 2) << "each flip is drawn back";
    EXPECT_FALSE(tool.isActive());
    EXPECT_EQ(tool.status(), "No battery");
    EXPECT_EQ(tool.statusColor(), Theme::textMuted);
    EXPECT_TRUE(fakes.batteryHelper.applied.empty());
    EXPECT_EQ(fakes.batteryHelper.clearAllCalls, 0);
    EXPECT_EQ(fakes.batteryHelper.leftoverAsks, 0);
}
