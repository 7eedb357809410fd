/*
 * Runs the charge controller on a fake power supply tree instead of the machine's own. Each test
 * adds supplies as sets of attribute files, builds a controller on the tree's root, writes charge
 * keys and reads the attribute files back to see what reached the battery. The tests cover which
 * supply is picked, which attribute a key ends up in, how several keys combine into one behaviour,
 * and what happens when an attribute or the whole battery is absent.
 */
#include "battery-helper/SysfsChargeController.h"
#include "support/FakePowerSupplyTree.h"

#include <gtest/gtest.h>

namespace {

const QString kAllBehaviours = "[auto] inhibit-charge force-discharge";

// Peripherals and chargers come before the system battery in name order and must be passed over.
TEST(SysfsChargeController, FindsTheSystemBatteryAndItsPath) {
    FakePowerSupplyTree tree;
    tree.addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
    // This supply has the right type and a writable behaviour attribute, so only its Device scope
    // tells it apart from the system battery.
    tree.addSupply("AAA_mouse",
                   {{"type", "Battery"}, {"scope", "Device"}, {"charge_behaviour", kAllBehaviours}});
    tree.addSupply("BAT1", {{"type", "Battery"},
                            {"scope", "System"},
                            {"capacity", "64"},
                            {"temp", "-5"},
                            {"charge_behaviour", kAllBehaviours}});
    SysfsChargeController charge(tree.root());
    EXPECT_EQ(charge.batteryFolder(), tree.folder("BAT1"));
    EXPECT_EQ(charge.path(), ChargeController::Path::policy);
    EXPECT_EQ(charge.chargePercent(), 64);
    EXPECT_EQ(charge.temperatureC(), -1) << "-0.5 °C rounds away from zero";

    EXPECT_TRUE(charge.write(ChargeKey::pauseCharging, 2));
    EXPECT_EQ(tree.read("BAT1", "charge_behaviour"), "inhibit-charge");
    EXPECT_EQ(tree.read("AAA_mouse", "charge_behaviour"), kAllBehaviours);
}

// A key left alone keeps its last value: dropping the discharge falls back to the pause still set.
TEST(SysfsChargeController, ShadowKeepsTheKeysNotWritten) {
    FakePowerSupplyTree tree;
    // The brackets mark the active behaviour. The controller must take the pause from here, since
    // the test never sets it by a write, yet expects it back once the discharge is dropped.
    tree.addSupply("BAT0",
                   {{"type", "Battery"}, {"charge_behaviour", "auto [inhibit-charge] force-discharge"}});
    SysfsChargeController charge(tree.root());
    ASSERT_TRUE(charge.write(ChargeKey::forceDischarge, 1));
    EXPECT_EQ(tree.read("BAT0", "charge_behaviour"), "force-discharge");
    ASSERT_TRUE(charge.write(ChargeKey::forceDischarge, 0));
    EXPECT_EQ(tree.read("BAT0", "charge_behaviour"), "inhibit-charge");
    ASSERT_TRUE(charge.write(ChargeKey::pauseCharging, 0));
    // 0x100 has a low byte of 0, so it means off. Taken as a whole number it would be non-zero and
    // ask for a pause again.
    ASSERT_TRUE(charge.write(ChargeKey::pauseChargingMirror, 0x100));
    EXPECT_EQ(tree.read("BAT0", "charge_behaviour"), "auto") << "only the low byte of a key value counts";
}

TEST(SysfsChargeController, ThresholdOnlyBatteryNeverGetsAnotherAttribute) {
    FakePowerSupplyTree tree;
    tree.addSupply("BAT0", {{"type", "Battery"}, {"charge_control_end_threshold", "100"}});
    SysfsChargeController charge(tree.root());
    EXPECT_EQ(charge.path(), ChargeController::Path::threshold);
    EXPECT_TRUE(charge.write(ChargeKey::chargeLimit, 60));
    EXPECT_EQ(tree.read("BAT0", "charge_control_end_threshold"), "60");
    // This battery has no attribute that can force a discharge, so the write must report failure
    // and must not create the file.
    EXPECT_FALSE(charge.write(ChargeKey::forceDischarge, 1));
    EXPECT_FALSE(tree.exists("BAT0", "charge_behaviour"));
    EXPECT_EQ(charge.chargePercent(), std::nullopt);
    EXPECT_EQ(charge.temperatureC(), std::nullopt);
}

TEST(SysfsChargeController, WithoutBatteryEveryWriteFails) {
    FakePowerSupplyTree tree;
    // The charger carries a threshold attribute, so a controller that looked for the attribute
    // alone would write to it.
    tree.addSupply("AC", {{"type", "Mains"}, {"charge_control_end_threshold", "100"}});
    SysfsChargeController charge(tree.root());
    EXPECT_TRUE(charge.batteryFolder().isEmpty());
    EXPECT_FALSE(charge.write(ChargeKey::chargeLimit, 60));
    EXPECT_EQ(tree.read("AC", "charge_control_end_threshold"), "100");
}

} // namespace
