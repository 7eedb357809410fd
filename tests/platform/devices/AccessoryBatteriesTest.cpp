/*
 * Checks the two sources of accessory levels: UPower over a mocked bus, and the kernel's power
 * supply entries in a fake folder tree. Both tests mix accessories with entries that must be left
 * out, then compare the whole result as text, so a wrong field, a missing device or a changed
 * order fails. Each read() also receives a map from address to known name, from which a source can
 * take a better name.
 */
#include "platform/devices/SysfsDeviceBatteries.h"
#include "platform/devices/UPowerAccessories.h"
#include "support/FakePowerSupplyTree.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

namespace {

// Flattens each device to one line of id, name, percent, charging, detail, address and kind, with
// "-" for an absent value, so a level of 0 stays distinct from no level. List order is kept and
// therefore tested.
QString describe(const QList<BatteryDevice>& devices) {
    QStringList out;
    for (const BatteryDevice& d : devices)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                   .arg(d.id, d.name, d.percent ? QString::number(*d.percent) : "-",
                        d.charging ? "charging" : "-", d.detail.value_or("-"), d.address.value_or("-"),
                        kindStoredName(d.kind));
    return out.join('\n');
}

} // namespace

TEST(UPowerAccessories, ListsAccessoriesThatAreNotThisComputersSupply) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startTemplate("upower", "org.freedesktop.UPower"));
    // Creates a device through the mock's template and then overrides its properties, using the
    // object path returned by the first call. A failed ASSERT leaves only this lambda; the test
    // itself runs on.
    const auto add = [&](const char* method, const QString& id, const QString& model, double percent,
                         const QVariantMap& properties) {
        const QDBusMessage added = bus.mockCall("org.freedesktop.UPower", "/org/freedesktop/UPower", method,
                                                {id, model, percent, qint64(0)});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
        if (!properties.isEmpty())
            bus.mockCall(
                "org.freedesktop.UPower", "/org/freedesktop/UPower", "SetDeviceProperties",
                {QVariant::fromValue(QDBusObjectPath(added.arguments().value(0).toString())), properties});
    };
    add("AddDischargingBattery", "BAT0", "Internal Cell", 70, {}); // this computer's own: a power supply
    add("AddDischargingBattery", "mouse", "MX Master 3", 55.4, {{"PowerSupply", false}, {"Type", uint(5)}});
    add("AddChargingBattery", "keys", "keys k3", 80, {{"PowerSupply", false}, {"Type", uint(6)}});
    add("AddDischargingBattery", "pad", "Glide", 20, {{"PowerSupply", false}, {"Type", uint(14)}});
    // Both this device, with its level of 101, and InternalBattery-0 below are left out, although
    // neither is marked as a power supply.
    add("AddDischargingBattery", "watch", "Band", 101, {{"PowerSupply", false}, {"Type", uint(26)}});
    add("AddDischargingBattery", "int", "InternalBattery-0", 50, {{"PowerSupply", false}});

    UPowerAccessories source(bus.connection());
    // The known name "Keys K3" replaces UPower's "keys k3" because the two are equal once
    // normalized. Its address is not taken over, so that field stays "-". The 55.4 of the mouse
    // becomes 55.
    EXPECT_EQ(describe(source.read({{"aabbccddeeff", "Keys K3"}})).toStdString(),
              "powersource-mxmaster3|MX Master 3|55|-|Connected|-|mouse\n"
              "powersource-keysk3|Keys K3|80|charging|Charging|-|keyboard\n"
              "powersource-glide|Glide|20|-|Connected|-|trackpad");
}

TEST(SysfsDeviceBatteries, ReadsDeviceScopeSuppliesOnly) {
    FakePowerSupplyTree tree;
    // Without a "scope" of "Device" this counts as the computer's own battery and is skipped.
    tree.addSupply("BAT0", {{"type", "Battery"}, {"capacity", "77"}});
    tree.addSupply(
        "hid-aa:bb:cc:dd:ee:01-battery",
        {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}, {"model_name", "Desk  Mouse"}});
    // There is no model name here, so the address inside the folder name is looked up in the known
    // names and gives "Studio Buds". A capacity of 0 is a valid level.
    tree.addSupply("hid-aa:bb:cc:dd:ee:02-battery",
                   {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "0"}});
    // The capacity of 130 is above 100, so this entry is dropped; the -1 further down is dropped
    // for being below 0.
    tree.addSupply("hidpp_battery_0", {{"type", "Battery"},
                                       {"scope", "Device"},
                                       {"capacity", "130"},
                                       {"model_name", "MX Keys"},
                                       {"serial_number", "AA-BB-CC-DD-EE-03"}});
    // With neither a serial number nor an address in the folder name, the device's name also
    // serves as its id.
    tree.addSupply("hidpp_battery_1",
                   {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "55"}, {"model_name", "MX Keys"}});
    tree.addSupply("ps-controller-battery-x", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "-1"}});
    // Nothing names this supply, so it falls back to "Accessory" for both id and name.
    tree.addSupply("usb-gadget", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "12"}});

    SysfsDeviceBatteries source(tree.root());
    EXPECT_EQ(describe(source.read({{"aabbccddee02", "Studio Buds"}})).toStdString(),
              "aabbccddee01|Desk Mouse|40|-|-|aabbccddee01|mouse\n"
              "aabbccddee02|Studio Buds|0|-|-|aabbccddee02|headphones\n"
              "MX Keys|MX Keys|55|-|-|-|keyboard\n"
              "Accessory|Accessory|12|-|-|-|generic");
}
