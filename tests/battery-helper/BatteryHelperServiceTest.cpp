/*
 * Exercises a service that keeps a battery at a charge limit, discharges it to a target, pauses it
 * when warm and blocks sleep. The policy table drives the service through the sysfs adapter onto a
 * fake power supply tree and reads the resulting file back. The other tests give it a recording
 * fake battery and compare its writes, order included. Enforcement runs come from apply and, once
 * a timer is set, from ticks the tests trigger by hand. A note file in a temporary directory
 * carries the fact that the battery may be held from one service to a later one.
 */
#include "battery-helper/BatteryHelperService.h"
#include "battery-helper/ChargeHoldNote.h"
#include "battery-helper/SysfsChargeController.h"
#include "support/FakeChargeController.h"
#include "support/FakePowerSupplyTree.h"
#include "support/FakeRepeatingTimers.h"
#include "support/FakeSleepBlocker.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lies outside 0 to 100, so it cannot collide with a real level. It is not written to the tree;
// the test leaves the capacity file out instead.
constexpr int kUnreadable = -1;

// One row of the decision table: the settings, the battery's state and the behaviour expected
// after a single run. Rows are filled by position, so reordering fields silently changes what they
// mean.
struct PolicyCase {
    const char* name;
    // The order differs from the parameters of apply, which takes limit, dischargeTo, heatLimitC,
    // band. All four share one type, so the compiler cannot catch a swap. A limit of 100 and a
    // zero target or heat limit switch that rule off.
    qint64 limit, band, dischargeTo, heatLimitC;
    int level;            // percent, kUnreadable for a missing capacity
    int tempTenths;       // tenths of a degree, as the kernel reports
    bool plugged;         // the policy must not depend on it
    const char* before;   // charge_behaviour before the first enforcement run
    const char* expected; // charge_behaviour after it
};

// The kernel lists every behaviour the battery offers and brackets the current one.
QString offered(const QString& current) {
    // For "auto" this gives "[auto] inhibit-charge force-discharge". A name outside the list would
    // leave nothing bracketed.
    QStringList all{"auto", "inhibit-charge", "force-discharge"};
    // Iterates by reference, since the brackets have to land in the list that is joined below.
    for (QString& behaviour : all) {
        if (behaviour == current)
            behaviour = '[' + behaviour + ']';
    }
    return all.join(' ');
}

// The behaviour in force: the bracketed one of a list, or the single one written.
QString current(const QString& behaviours) {
    for (const QString& word : behaviours.split(' ', Qt::SkipEmptyParts)) {
        // Drops one character at each end: "[auto]" has six, so mid(1, 4) yields "auto".
        if (word.startsWith('['))
            return word.mid(1, word.size() - 2);
    }
    // Reached when the service has overwritten the fake file with a bare word, because a plain
    // file does not rebuild the bracketed list as the kernel would.
    return behaviours;
}

class EnforcementPolicy : public testing::TestWithParam<PolicyCase> {};

// One enforcement run through the real sysfs adapter, so the key shadow is part of what is checked.
TEST_P(EnforcementPolicy, WritesTheChargeBehaviour) {
    const PolicyCase& c = GetParam();
    FakePowerSupplyTree tree;
    QMap<QString, QString> battery{{"type", "Battery"},
                                   {"temp", QString::number(c.tempTenths)},
                                   {"charge_behaviour", offered(c.before)},
                                   {"charge_control_end_threshold", "100"}};
    // A missing key stands for a level that cannot be read, which the policy has to treat
    // differently from any number, zero included.
    if (c.level != kUnreadable)
        battery.insert("capacity", QString::number(c.level));
    tree.addSupply("BAT0", battery);
    tree.addSupply("AC", {{"type", "Mains"}, {"online", c.plugged ? "1" : "0"}});

    SysfsChargeController charge(tree.root());
    QTemporaryDir runtime;
    ChargeHoldNote note(runtime.path());
    FakeSleepBlocker sleep;
    FakeRepeatingTimers timers;
    BatteryHelperService service(charge, note, sleep, timers);

    // The arguments are reordered here from the struct's order into the order apply expects.
    EXPECT_TRUE(service.apply(c.limit, c.dischargeTo, c.heatLimitC, c.band));
    // Passing through current() makes the check hold whether the file was rewritten or still has
    // its initial bracketed list.
    EXPECT_EQ(current(tree.read("BAT0", "charge_behaviour")), c.expected);
    // The battery offers a threshold file too, but pausing and discharging go through
    // charge_behaviour alone, so the threshold must keep its starting value.
    EXPECT_EQ(tree.read("BAT0", "charge_control_end_threshold"), "100");
}

// With limit 80 and band 5, level 80 pauses, 75 resumes, and 77 keeps whatever was in force, which
// stops rapid toggling around the limit. Heat comes before discharging: at 35 degrees a level of
// 60 pauses although the target is 40. Tenths are rounded, so 345 counts as 35 and 344 as 34.
// Discharging needs a level strictly above the target. An unknown level never discharges, and
// pauses if a limit below 100 is set. The lambda turns each row's name into the test name, so
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, EnforcementPolicy,
    testing::Values(
        PolicyCase{"LevelAtLimitPauses", 80, 5, 0, 0, 80, 300, true, "auto", "inhibit-charge"},
        PolicyCase{"InsideBandKeepsPaused", 80, 5, 0, 0, 77, 300, true, "inhibit-charge", "inhibit-charge"},
        PolicyCase{"InsideBandKeepsCharging", 80, 5, 0, 0, 77, 300, true, "auto", "auto"},
        PolicyCase{"BandFloorResumes", 80, 5, 0, 0, 75, 300, true, "inhibit-charge", "auto"},
        PolicyCase{"HeatPausesBelowLimitAndAboveTarget", 90, 5, 40, 35, 60, 350, true, "force-discharge",
                   "inhibit-charge"},
        PolicyCase{"HeatRoundsTenthsToWholeDegrees", 100, 5, 0, 35, 50, 345, true, "auto", "inhibit-charge"},
        PolicyCase{"JustBelowHeatLimitCharges", 100, 5, 0, 35, 50, 344, true, "auto", "auto"},
        PolicyCase{"AboveTargetDischarges", 100, 5, 50, 0, 51, 300, true, "auto", "force-discharge"},
        PolicyCase{"DischargeAlsoUnplugged", 100, 5, 50, 0, 51, 300, false, "auto", "force-discharge"},
        PolicyCase{"AtTargetInsideBandKeepsPause", 80, 5, 78, 0, 78, 300, true, "inhibit-charge",
                   "inhibit-charge"},
        PolicyCase{"TargetReachedWithoutLimitCharges", 100, 5, 50, 0, 50, 300, true, "force-discharge",
                   "auto"},
        PolicyCase{"UnknownLevelNeverDischarges", 100, 5, 50, 0, kUnreadable, 300, true, "auto", "auto"},
        PolicyCase{"UnknownLevelPausesUnderALimit", 80, 5, 50, 0, kUnreadable, 300, true, "auto",
                   "inhibit-charge"}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

// Unlike PolicyCase, the inputs here follow the parameter order of apply; the wanted values repeat
// that order.
struct ClampCase {
    qint64 limit, dischargeTo, heatLimitC, band;
    qint64 wantLimit, wantDischargeTo, wantHeatLimitC, wantBand;
};

class Clamping : public testing::TestWithParam<ClampCase> {};

TEST_P(Clamping, StoresTheValuesInRange) {
    const ClampCase& c = GetParam();
    FakeChargeController charge;
    QTemporaryDir runtime;
    ChargeHoldNote note(runtime.path());
    FakeSleepBlocker sleep;
    FakeRepeatingTimers timers;
    BatteryHelperService service(charge, note, sleep, timers);
    // The result is ignored because only the stored values matter here.
    service.apply(c.limit, c.dischargeTo, c.heatLimitC, c.band);
    EXPECT_EQ(service.limit(), c.wantLimit);
    EXPECT_EQ(service.dischargeTo(), c.wantDischargeTo);
    EXPECT_EQ(service.heatLimitC(), c.wantHeatLimitC);
    EXPECT_EQ(service.sailingBand(), c.wantBand);
}

// The rows pin limit to 20 to 100, dischargeTo to 0 to 100 and band to 1 to 20. heatLimitC is
// raised to 0 when negative, while 500 passes unchanged. The INT64 extremes show that clamping
// happens on the full 64-bit value, before any narrowing could wrap it into range.
INSTANTIATE_TEST_SUITE_P(
    Table, Clamping,
    testing::Values(ClampCase{10, -5, -1, 0, 20, 0, 0, 1}, ClampCase{150, 101, 500, 50, 100, 100, 500, 20},
                    ClampCase{80, 40, 35, 5, 80, 40, 35, 5},
                    ClampCase{INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX, 20, 100, 0, 20}));

// Members are constructed in declaration order, so the service comes last, after everything it is
// given, and is destroyed first. The note likewise needs the directory before it.
struct Service : testing::Test {
    FakeChargeController charge;
    QTemporaryDir runtime;
    ChargeHoldNote note{runtime.path()};
    FakeSleepBlocker sleep;
    FakeRepeatingTimers timers;
    BatteryHelperService service{charge, note, sleep, timers};
};

TEST_F(Service, TwoAppliesLeaveOneTimerThatEnforcesEveryThirtySeconds) {
    service.apply(80, 0, 0, 5);
    service.apply(70, 0, 0, 5);
    EXPECT_EQ(timers.running(), 1);
    EXPECT_EQ(timers.interval(), std::chrono::seconds(30));

    charge.level = 70;
    // Discards the writes made by the two apply calls, so the list below shows one tick alone.
    charge.writes.clear();
    timers.tickAll();
    // At level 70 the latest limit, 70, is reached. Discharging is ended before charging is
    // paused, and both pause keys are written.
    EXPECT_EQ(charge.writes, QStringList({"discharge=0", "pause=2", "mirror=2"}));

    // A limit of 100 with no target and no heat limit leaves nothing to enforce, so the timer goes
    // away.
    service.apply(100, 0, 0, 5);
    EXPECT_EQ(timers.running(), 0);
    service.apply(60, 0, 0, 5);
    service.clearAll();
    EXPECT_EQ(timers.running(), 0);
    EXPECT_FALSE(service.enforcing());
    EXPECT_EQ(service.limit(), 60) << "clear-all keeps the stored configuration";
}

struct RestoreCase {
    std::set<ChargeKey> failing;
    bool expected;
};

class RestoreAnswer : public testing::TestWithParam<RestoreCase> {};

// Restoring counts only when the discharge really ended and charging was allowed again.
TEST_P(RestoreAnswer, ClearAllAndApplyWithNothingToEnforce) {
    FakeChargeController charge;
    charge.failing = GetParam().failing;
    QTemporaryDir runtime;
    ChargeHoldNote note(runtime.path());
    FakeSleepBlocker sleep;
    FakeRepeatingTimers timers;
    BatteryHelperService service(charge, note, sleep, timers);
    // Called on a fresh service: giving the battery back writes to it even if nothing was enforced
    // before.
    EXPECT_EQ(service.clearAll(), GetParam().expected);
    EXPECT_EQ(service.apply(100, 0, 0, 5), GetParam().expected);
    // The same six writes are expected in every row, so a refused key must not stop the remaining
    // ones from being tried.
    EXPECT_EQ(charge.writes,
              QStringList({"pause=0", "mirror=0", "discharge=0", "pause=0", "mirror=0", "discharge=0"}));
}

// Charging counts as allowed again if either pause key was accepted, so one failing key still
// gives true and both failing give false. The discharge key has no substitute, so its failure
// alone gives false.
INSTANTIATE_TEST_SUITE_P(
    Table, RestoreAnswer,
    testing::Values(RestoreCase{{}, true}, RestoreCase{{ChargeKey::pauseCharging}, true},
                    RestoreCase{{ChargeKey::pauseChargingMirror}, true},
                    RestoreCase{{ChargeKey::forceDischarge}, false},
                    RestoreCase{{ChargeKey::pauseCharging, ChargeKey::pauseChargingMirror}, false}));

// On this path the battery keeps the limit by itself: no timer runs, the discharge target and heat
// limit cause no writes, and giving back means writing a limit of 100.
TEST_F(Service, ThresholdBatteriesTakeOnlyTheLimit) {
    charge.batteryPath = ChargeController::Path::threshold;
    EXPECT_TRUE(service.apply(60, 40, 35, 5));
    EXPECT_EQ(timers.running(), 0);
    EXPECT_TRUE(service.clearAll());
    EXPECT_EQ(charge.writes, QStringList({"limit=60", "limit=100"}));

    charge.failing = {ChargeKey::chargeLimit};
    EXPECT_FALSE(service.apply(60, 0, 0, 5));
}

TEST_F(Service, RestoreEndsEnforcingAndReleasesTheSleepBlock) {
    service.apply(60, 0, 0, 5);
    ASSERT_TRUE(service.setDisableSleep(true));
    charge.writes.clear();
    service.restore();
    EXPECT_EQ(charge.writes, QStringList({"pause=0", "mirror=0", "discharge=0"}));
    EXPECT_FALSE(sleep.held);
    EXPECT_EQ(timers.running(), 0);
}

// The note exists exactly while the battery may be held; without a note nothing is held, since a
// killed helper could leave it so.
TEST_F(Service, TheNoteFollowsWhatIsHeld) {
    const QString notePath = runtime.filePath("charge-held");
    EXPECT_TRUE(service.apply(100, 0, 35, 5));
    EXPECT_TRUE(QFile::exists(notePath)) << "heat protection may pause charging";
    EXPECT_TRUE(service.apply(100, 0, 0, 5));
    EXPECT_FALSE(QFile::exists(notePath)) << "nothing to enforce";
    EXPECT_TRUE(service.apply(60, 0, 0, 5));
    EXPECT_TRUE(QFile::exists(notePath));

    charge.failing = {ChargeKey::forceDischarge};
    EXPECT_FALSE(service.clearAll());
    EXPECT_TRUE(QFile::exists(notePath)) << "not given back: the next helper still has to";
    charge.failing.clear();
    charge.writes.clear();
    // Static, because it stands for a newly started helper that has no configuration and only the
    // note to go by.
    EXPECT_TRUE(BatteryHelperService::restoreLeftOver(charge, note));
    EXPECT_EQ(charge.writes, QStringList({"pause=0", "mirror=0", "discharge=0"}));
    EXPECT_FALSE(QFile::exists(notePath));
    charge.writes.clear();
    EXPECT_TRUE(BatteryHelperService::restoreLeftOver(charge, note));
    EXPECT_TRUE(charge.writes.isEmpty()) << "no note, nothing another program set is touched";

    // The note's folder would have to lie below a regular file, so it cannot be created.
    ChargeHoldNote unwritable(runtime.filePath("charge-held-file/folder"));
    QFile(runtime.filePath("charge-held-file")).open(QIODevice::WriteOnly);
    BatteryHelperService withoutNote(charge, unwritable, sleep, timers);
    EXPECT_FALSE(withoutNote.apply(100, 70, 0, 5));
    EXPECT_FALSE(withoutNote.enforcing());
    // These are only the writes that give the battery back. The target of 70 never led to a
    // discharge, because the note could not be written first.
    EXPECT_EQ(charge.writes, QStringList({"pause=0", "mirror=0", "discharge=0"}));
}

// The note names the battery, for a removal that has no helper left to ask.
TEST_F(Service, TheNoteNamesTheBattery) {
    ASSERT_TRUE(service.apply(60, 0, 0, 5));
    QFile written(runtime.filePath("charge-held"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split('\n');
    ASSERT_GE(lines.size(), 2);
    // toLongLong returns 0 for text that is not a number, so this also rejects a malformed first
    // line.
    EXPECT_GT(lines[0].toLongLong(), 0) << "the helper's pid";
    EXPECT_EQ(lines[1], charge.batteryFolder());
}

// Level 85 in each row lies above the limit of 60 or the target of 70, so the battery has to
// accept a pause, discharge or limit at once.
struct RefusalCase {
    const char* name;
    ChargeController::Path path;
    std::set<ChargeKey> failing;
    qint64 limit, dischargeTo;
    int level;
    bool taken;
};

class RefusedConfiguration : public testing::TestWithParam<RefusalCase> {};

// A configuration is held only when the battery took what it asks for now; one it refused holds
// nothing, so the helper is free to end. A battery that takes it is held.
TEST_P(RefusedConfiguration, IsNotHeld) {
    const RefusalCase& c = GetParam();
    FakeChargeController charge;
    charge.batteryPath = c.path;
    charge.failing = c.failing;
    charge.level = c.level;
    QTemporaryDir runtime;
    ChargeHoldNote note(runtime.path());
    FakeSleepBlocker sleep;
    FakeRepeatingTimers timers;
    BatteryHelperService service(charge, note, sleep, timers);

    EXPECT_EQ(service.apply(c.limit, c.dischargeTo, 0, 5), c.taken);
    EXPECT_EQ(service.enforcing(), c.taken);
    EXPECT_EQ(service.holdsSomething(), c.taken);
    // The condition groups as (taken and policy) ? 1 : 0. A threshold battery can be held without
    // a timer, since nothing has to be repeated.
    EXPECT_EQ(timers.running(), c.taken && c.path == ChargeController::Path::policy ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedConfiguration,
    testing::Values(
        RefusalCase{"PauseRefused",
                    ChargeController::Path::policy,
                    {ChargeKey::pauseCharging, ChargeKey::pauseChargingMirror},
                    60,
                    0,
                    85,
                    false},
        RefusalCase{"DischargeRefused",
                    ChargeController::Path::policy,
                    {ChargeKey::forceDischarge},
                    100,
                    70,
                    85,
                    false},
        RefusalCase{
            "LimitRefused", ChargeController::Path::threshold, {ChargeKey::chargeLimit}, 60, 0, 85, false},
        RefusalCase{"PauseTakenByOneKey",
                    ChargeController::Path::policy,
                    {ChargeKey::pauseChargingMirror},
                    60,
                    0,
                    85,
                    true},
        RefusalCase{"PauseTaken", ChargeController::Path::policy, {}, 60, 0, 85, true},
        RefusalCase{"DischargeTaken", ChargeController::Path::policy, {}, 100, 70, 85, true},
        RefusalCase{"LimitTaken", ChargeController::Path::threshold, {}, 60, 0, 85, true}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Without a battery (re-enumerated, hot-swapped) nothing is held and no note is written; the battery
// is looked for again on the next request, which then reaches it.
TEST_F(Service, WithoutABatteryNothingIsHeldAndTheNextRequestLooksAgain) {
    for (const ChargeController::Path path :
         {ChargeController::Path::threshold, ChargeController::Path::policy}) {
        charge.batteryPath = path;
        charge.present = false;
        EXPECT_FALSE(service.apply(60, 0, 0, 5));
        EXPECT_FALSE(service.enforcing());
        EXPECT_FALSE(note.exists());

        charge.present = true;
        charge.writes.clear();
        // Remembers the lookup count, so the check below proves a new search instead of reliance
        // on the earlier failed one.
        const int looks = charge.looks;
        EXPECT_TRUE(service.clearAll());
        EXPECT_GT(charge.looks, looks);
        EXPECT_FALSE(charge.writes.isEmpty());
    }
}

// A later run that the battery refuses ends enforcing and says so once; one it takes says nothing.
TEST_F(Service, ALaterRefusalEndsEnforcingAndIsReported) {
    int refusals = 0;
    service.whenRefused([&] { ++refusals; });
    // Below the limit of 80 nothing needs pausing yet, so apply succeeds; the tick at 82 then has
    // to pause.
    charge.level = 50;
    ASSERT_TRUE(service.apply(80, 0, 0, 5));
    charge.level = 82;
    timers.tickAll();
    EXPECT_EQ(refusals, 0);
    EXPECT_TRUE(service.enforcing());
    EXPECT_EQ(charge.writes.mid(charge.writes.size() - 2), QStringList({"pause=2", "mirror=2"}));

    // No discharge target is set, yet each run also ends discharging, so refusing that key is
    // enough to make the run fail.
    charge.failing = {ChargeKey::forceDischarge};
    timers.tickAll();
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(service.enforcing());
    EXPECT_FALSE(service.holdsSomething());
    charge.writes.clear();
    // Shows that the refusal removed the timer: a further tick neither reports again nor writes.
    timers.tickAll();
    EXPECT_EQ(refusals, 1) << "nothing enforced any more";
    EXPECT_TRUE(charge.writes.isEmpty());
}

TEST_F(Service, SleepAnswerComesFromTheReadBack) {
    EXPECT_TRUE(service.setDisableSleep(true));
    EXPECT_TRUE(service.setDisableSleep(true));
    // The second request finds the block already held and must not take another.
    EXPECT_EQ(sleep.blocksTaken, 1);
    sleep.unreadable = true;
    EXPECT_FALSE(service.setDisableSleep(false)) << "an undetermined read-back is no confirmation";
    sleep.unreadable = false;
    sleep.refuse = true;
    EXPECT_FALSE(service.setDisableSleep(true));
}

TEST_F(Service, TemperatureAndVersion) {
    // With no reading the answer is 0, so callers cannot tell an unknown temperature from a real
    // zero.
    charge.temperature = std::nullopt;
    EXPECT_EQ(service.batteryTemperatureC(), 0);
    charge.temperature = 41;
    EXPECT_EQ(service.batteryTemperatureC(), 41);
    EXPECT_EQ(BatteryHelperService::helperVersion(), QUINBLE_VERSION)
        << "the package's version, from the build";
}

} // namespace
