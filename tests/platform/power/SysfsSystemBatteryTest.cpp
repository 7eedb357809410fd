/*
 * Runs SysfsSystemBattery on made-up power supply folders and checks which supply it takes for the
 * machine's battery, and how it turns the attribute files into a level and health figures. Each
 * case builds a tree of its own, writes attributes into it and calls read() once. The result has
 * two layers: an empty reading means that no battery was found, while a reading with an empty
 * level means a battery whose charge can't be told. Health has no such gap and uses 0 for missing
 * figures.
 */
#include "platform/power/SysfsSystemBattery.h"
#include "support/FakePowerSupplyTree.h"

#include <gtest/gtest.h>

namespace {

using Attributes = QMap<QString, QString>;

const Attributes kLaptop = {{"type", "Battery"}, {"scope", "System"}, {"present", "1"}, {"capacity", "67"}};

} // namespace

TEST(SysfsSystemBattery, PicksTheMachinesOwnBattery) {
    // The cases fix the choice: the type must be Battery, a scope of Device rules a supply out, a
    // missing scope or present file does not, and present = 0 does. Among several that fit, the
    // name decides and not the order of creation: BAT1 is added before BAT0, yet BAT0's 30 is the
    // answer.
    const struct {
        const char* name;
        QList<QPair<QString, Attributes>> supplies;
        std::optional<int> level; // none: no battery found
    } cases[] = {
        {"no supplies at all", {}, std::nullopt},
        {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, std::nullopt},
        {"laptop battery", {{"AC", {{"type", "Mains"}}}, {"BAT0", kLaptop}}, 67},
        {"no scope file counts as the machine's", {{"BAT0", {{"type", "Battery"}, {"capacity", "12"}}}}, 12},
        {"a mouse's battery is not the machine's",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}}}},
         std::nullopt},
        {"a UPS is not the machine's", {{"ups", {{"type", "UPS"}, {"capacity", "90"}}}}, std::nullopt},
        {"an empty bay is skipped",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"present", "1"}, {"capacity", "55"}}}},
         55},
        {"the first by name wins",
         {{"BAT1", {{"type", "Battery"}, {"capacity", "20"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "30"}}}},
         30},
        {"device battery listed first is passed over",
         {{"a_headset", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}}, {"BAT0", kLaptop}},
         67},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so that no supply of an earlier one can be picked up.
        FakePowerSupplyTree tree;
        for (const auto& [name, attributes] : c.supplies)
            tree.addSupply(name, attributes);
        const std::optional<SystemBatteryReading> reading = SysfsSystemBattery(tree.root()).read();
        EXPECT_EQ(reading.has_value(), c.level.has_value()) << c.name;
        // Both sides are checked before the reading is dereferenced, so a mismatch is reported by
        // the line above and the loop goes on.
        if (reading && c.level) {
            EXPECT_EQ(reading->level, c.level) << c.name;
        }
    }
}

// Capacity goes first: 83 wins although the energy pair would give 1 / 2 = 50. Without it the
// energy pair is used, then the charge pair: 45 / 200 is 22.5 percent and becomes 23, 3000 / 4000
// becomes 75. A full value of 0 can't be divided by, so that pair is passed over.
TEST(SysfsSystemBattery, ReadsTheLevelFromWhatTheBatteryReports) {
    const struct {
        const char* name;
        Attributes attributes;
        // Empty here means that the battery is found but its level is unknown.
        std::optional<int> level;
    } cases[] = {
        {"capacity", {{"capacity", "83"}, {"energy_now", "1"}, {"energy_full", "2"}}, 83},
        {"energy pair, rounded half away", {{"energy_now", "45"}, {"energy_full", "200"}}, 23},
        {"charge pair", {{"charge_now", "3000"}, {"charge_full", "4000"}}, 75},
        {"zero full energy falls through to charge",
         {{"energy_now", "10"}, {"energy_full", "0"}, {"charge_now", "1"}, {"charge_full", "2"}},
         50},
        {"zero full value gives no level", {{"energy_now", "10"}, {"energy_full", "0"}}, std::nullopt},
        {"garbage capacity", {{"capacity", "n/a"}}, std::nullopt},
        {"nothing readable", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakePowerSupplyTree tree;
        Attributes attributes = c.attributes;
        // The type alone makes BAT0 count as the machine's battery, so the cases need to list only
        // what bears on the level.
        attributes.insert("type", "Battery");
        tree.addSupply("BAT0", attributes);
        const std::optional<SystemBatteryReading> reading = SysfsSystemBattery(tree.root()).read();
        // The reading must exist even where no level can be worked out.
        ASSERT_TRUE(reading) << c.name;
        EXPECT_EQ(reading->level, c.level) << c.name;
    }
}

TEST(SysfsSystemBattery, ReadsHealthWithZeroForWhatIsMissing) {
    const struct {
        const char* name;
        Attributes attributes;
        BatteryHealth health;
    } cases[] = {
        {"everything",
         {{"cycle_count", "412"}, {"energy_full", "41000"}, {"energy_full_design", "50000"}, {"temp", "305"}},
         {412, 82, 30.5}},
        {"charge pair for capacity", {{"charge_full", "3333"}, {"charge_full_design", "4000"}}, {0, 83, 0}},
        {"worn above design is clamped",
         {{"energy_full", "52000"}, {"energy_full_design", "50000"}},
         {0, 100, 0}},
        {"zero design gives 0", {{"energy_full", "40000"}, {"energy_full_design", "0"}}, {0, 0, 0}},
        {"nothing reported", {}, {0, 0, 0}},
        {"below freezing", {{"temp", "-52"}}, {0, 0, -5.2}},
    };
    for (const auto& c : cases) {
        FakePowerSupplyTree tree;
        Attributes attributes = c.attributes;
        attributes.insert("type", "Battery");
        // A fixed level keeps the cases about health alone.
        attributes.insert("capacity", "50");
        tree.addSupply("BAT0", attributes);
        const std::optional<SystemBatteryReading> reading = SysfsSystemBattery(tree.root()).read();
        ASSERT_TRUE(reading) << c.name;
        EXPECT_EQ(reading->health.cycleCount, c.health.cycleCount) << c.name;
        EXPECT_EQ(reading->health.maxCapacityPercent, c.health.maxCapacityPercent) << c.name;
        EXPECT_DOUBLE_EQ(reading->health.tempC, c.health.tempC) << c.name;
    }
}

TEST(SysfsSystemBattery, ReadsAfreshEachTime) {
    FakePowerSupplyTree tree;
    tree.addSupply("BAT0", kLaptop);
    // One object serves both reads. The file changes in between, so a level cached at construction
    // or at the first read would still say 67.
    const SysfsSystemBattery battery(tree.root());
    EXPECT_EQ(battery.read()->level, 67);
    tree.write("BAT0", "capacity", "68");
    EXPECT_EQ(battery.read()->level, 68);
}
