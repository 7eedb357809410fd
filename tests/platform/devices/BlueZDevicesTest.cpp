/*
 * Runs the two Bluetooth battery readers against a mocked BlueZ service. The first reader lists
 * paired or connected devices with the levels BlueZ already knows; the probe then looks for levels
 * of devices that still lack one, from BlueZ's battery value or from the level characteristic.
 * Tests build the devices in the mock first, read, and compare the result as text. The hard part
 * they cover is matching a wanted device to the right Bluetooth device, since names can contain
 * one another.
 */
#include "platform/devices/BlueZBleBatteryProbe.h"
#include "platform/devices/BlueZBluetoothBatteries.h"
#include "support/BlueZMock.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Every test gets its own mock service; the ASSERT in SetUp keeps the test body from running if
// the service could not start.
class BlueZWorld : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bluez.start()); }

    BlueZMock bluez;
};

// Adds presence and source rank to each line. The lines are sorted, so the order in which BlueZ
// lists its objects does not matter to the comparisons.
QString describe(const QList<BatteryDevice>& devices) {
    QStringList out;
    for (const BatteryDevice& d : devices)
        out << QStringLiteral("%1|%2|%3|%4|%5|r%6|%7")
                   .arg(d.id, d.name, d.percent ? QString::number(*d.percent) : "-",
                        presenceLabel(d.presence), d.detail.value_or("-"), QString::number(d.sourceRank),
                        kindStoredName(d.kind));
    out.sort();
    return out.join('\n');
}

} // namespace

TEST_F(BlueZWorld, ReportsPairedAndConnectedDevicesWithTheirLevels) {
    bluez.addDevice("11:22:33:44:55:01", "Desk  Keyboard",
                    {{"Paired", true}, {"Connected", true}, {"Icon", "input-keyboard"}}, 64);
    bluez.addDevice("11:22:33:44:55:02", "Sleepy", {{"Paired", true}, {"Icon", "input-mouse"}}, std::nullopt,
                    false);
    // Paired but neither connected nor carrying a level, this headset is left out of the report.
    bluez.addDevice("11:22:33:44:55:03", "Studio", {{"Paired", true}, {"Icon", "audio-headset"}});
    // Pixel and "Far Phone" differ in the last argument: with the default, Pixel is reported as
    // Nearby, while false leaves the other phone out. The mouse "Sleepy", also with false, is
    // still reported, as Paired.
    bluez.addDevice("11:22:33:44:55:04", "Pixel", {{"Paired", true}, {"Icon", "phone"}});
    bluez.addDevice("11:22:33:44:55:05", "Far Phone", {{"Paired", true}, {"Icon", "phone"}}, std::nullopt,
                    false);
    // A level alone is not enough: this device is neither paired nor connected, so it is not
    // reported.
    bluez.addDevice("11:22:33:44:55:06", "Stranger Mouse", {{"Icon", "input-mouse"}}, 50);
    // Zero is a real level and gives rank 1, not the rank 3 of entries without a reading. With no
    // icon given, the kind comes from the name.
    bluez.addDevice("11:22:33:44:55:07", "Buds", {{"Paired", true}, {"Connected", true}}, 0);

    BlueZBluetoothBatteries source(bluez.connection());
    const BluetoothReadings readings = source.read();
    EXPECT_EQ(describe(readings.report).toStdString(),
              "112233445501|Desk Keyboard|64|Connected|-|r1|keyboard\n"
              "112233445502|Sleepy|-|Paired|Paired|r3|mouse\n"
              "112233445504|Pixel|-|Nearby|Nearby|r3|phone\n"
              "112233445507|Buds|0|Connected|-|r1|headphones");
    // The second list is narrower than the report: "Buds", connected with a level of 0, is not in
    // it.
    EXPECT_EQ(describe(readings.connected).toStdString(),
              "112233445501|Desk Keyboard|64|Connected|-|r1|keyboard");
    bluez.expectNoIntrusion();
}

TEST_F(BlueZWorld, ProbeReadsBatteryOrTheLevelCharacteristicWithoutConnecting) {
    bluez.addDevice("11:22:33:44:55:11", "Desk Keys Mini", {{"Paired", true}}, 42);
    const QString pods =
        bluez.addDevice("11:22:33:44:55:12", "Ear Pods", {{"Paired", true}, {"Connected", true}});
    // The characteristic returns one byte, and 0x4b is 75, the level expected for "Ear Pods"
    // below.
    bluez.addBatteryService(pods, "ret = dbus.ByteArray(b'\\x4b')");
    bluez.addDevice("11:22:33:44:55:13", "Ear Pods Case", {{"Paired", true}}); // same target, not connected
    bluez.addDevice("11:22:33:44:55:14", "Mouse", {{"Connected", true}}, 77);  // not paired

    BatteryDevice keys;
    keys.name = "Desk Keys";
    keys.kind = DeviceKind::keyboard;
    keys.presence = DevicePresence::paired;
    BatteryDevice pod = keys;
    pod.name = "Ear Pods";
    pod.kind = DeviceKind::headphones;
    BatteryDevice mouse = keys;
    mouse.name = "Mouse";
    BlueZBleBatteryProbe probe(bluez.connection());
    // "Desk Keys" finds "Desk Keys Mini" because its name is contained in it. The result carries
    // the name, kind and presence of the wanted device, which is why the connected "Ear Pods"
    // still reads Paired. "Mouse" gets nothing despite its level of 77, as that device is not
    // paired.
    EXPECT_EQ(describe(probe.probe({keys, pod, mouse}, {}, 2500)).toStdString(),
              "ble-deskkeys|Desk Keys|42|Paired|-|r1|keyboard\n"
              "ble-earpods|Ear Pods|75|Paired|-|r1|headphones");
    bluez.expectNoIntrusion();
}

TEST_F(BlueZWorld, ProbeEndsAtOnceWithoutAPoweredAdapterAndWithinItsBound) {
    const QString pods =
        bluez.addDevice("11:22:33:44:55:21", "Ear Pods", {{"Paired", true}, {"Connected", true}});
    // The answer takes six seconds, longer than either time limit used below, so the probe has to
    // give up on its own.
    bluez.addBatteryService(pods, "import time\ntime.sleep(6)\nret = dbus.ByteArray(b'\\x10')");
    BatteryDevice pod;
    pod.name = "Ear Pods";
    BlueZBleBatteryProbe probe(bluez.connection());

    bluez.setAdapterPowered(false);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(probe.probe({pod}, {}, 2500).isEmpty());
    EXPECT_LT(clock.elapsed(), 1000) << "Bluetooth off finishes at once";

    bluez.setAdapterPowered(true);
    clock.restart();
    EXPECT_TRUE(probe.probe({pod}, {}, 1000).isEmpty()) << "a silent characteristic gives nothing";
    // The limit was 1000 ms; the wider margin leaves room for the bus calls around it, yet stays
    // far below the six seconds of the reply.
    EXPECT_LT(clock.elapsed(), 2500);
    // "Ea" is part of "Ear Pods", so without a minimum length it would match. The longer "ear pods
    // pro" does match, since it contains the whole wanted name and case is ignored.
    EXPECT_FALSE(BlueZBleBatteryProbe::matchTarget({pod}, "Ea", "11:22:33:44:55:29").has_value())
        << "too short to match";
    EXPECT_TRUE(BlueZBleBatteryProbe::matchTarget({pod}, "ear pods pro", "11:22:33:44:55:29").has_value());
}

// 255 arrives by both routes, as BlueZ's battery value and as the byte 0xff of the characteristic,
// and both must reject it. The connected devices remain in the report without a level at rank 3,
// while "Studio", not connected, drops out entirely.
TEST_F(BlueZWorld, ALevelOutsideZeroToHundredIsNoReading) {
    bluez.addDevice("11:22:33:44:55:31", "Desk Keyboard",
                    {{"Paired", true}, {"Connected", true}, {"Icon", "input-keyboard"}}, 255);
    bluez.addDevice("11:22:33:44:55:32", "Studio", {{"Paired", true}, {"Icon", "audio-headset"}}, 255);
    const QString pods =
        bluez.addDevice("11:22:33:44:55:33", "Ear Pods", {{"Paired", true}, {"Connected", true}});
    bluez.addBatteryService(pods, "ret = dbus.ByteArray(b'\\xff')");

    const BluetoothReadings readings = BlueZBluetoothBatteries(bluez.connection()).read();
    EXPECT_EQ(describe(readings.report).toStdString(),
              "112233445531|Desk Keyboard|-|Connected|Connected|r3|keyboard\n"
              "112233445533|Ear Pods|-|Connected|Connected|r3|generic");
    EXPECT_TRUE(readings.connected.isEmpty());

    BatteryDevice keyboard;
    keyboard.name = "Desk Keyboard";
    keyboard.address = "112233445531";
    BatteryDevice pod;
    pod.name = "Ear Pods";
    pod.address = "112233445533";
    // The probe must not bring the rejected values back, even though both addresses match exactly.
    EXPECT_TRUE(BlueZBleBatteryProbe(bluez.connection()).probe({keyboard, pod}, {}, 2500).isEmpty());
}

// "Mouse" reports its own level, "Office Mouse" answers on its level characteristic, "Sleepy Mouse"
// sleeps and says nothing.
TEST_F(BlueZWorld, ProbeGivesALevelOnlyToItsOwnDevice) {
    bluez.addDevice("11:22:33:44:55:42", "Mouse", {{"Paired", true}, {"Connected", true}}, 50);
    const QString office =
        bluez.addDevice("11:22:33:44:55:43", "Office Mouse", {{"Paired", true}, {"Connected", true}});
    bluez.addDevice("11:22:33:44:55:49", "Sleepy Mouse", {{"Paired", true}}, std::nullopt, false);
    // 0x21 is 33, the level that the cases below expect from "Office Mouse".
    bluez.addBatteryService(office, "ret = dbus.ByteArray(b'\\x21')");

    // The address is kept as written, with or without colons, and a device without one gets an id
    // made from its name.
    const auto mouse = [](const char* name, std::optional<QString> address, std::optional<int> percent) {
        BatteryDevice d;
        d.id = address.value_or(QString("id-") + name);
        d.name = name;
        d.address = address;
        d.percent = percent;
        d.kind = DeviceKind::mouse;
        return d;
    };
    // The second list holds devices that already show a level. In the first case "Sleepy Mouse"
    // contains "Mouse", so matching by name would hand it the 50 of another device. In the third,
    // "Wireless Office Mouse" contains both other names, but both devices are already taken, one
    // by address and one by name.
    const struct {
        const char* name;
        QList<BatteryDevice> wanted;
        QList<BatteryDevice> levelled;
        const char* readings;
    } cases[] = {
        {"a device with an address is matched by it, never by its name",
         {mouse("Sleepy Mouse", "112233445549", {})},
         {mouse("Mouse", "112233445542", 50)},
         ""},
        {"the address wins over the name",
         {mouse("Desk Pointer", "11:22:33:44:55:43", {})},
         {},
         "Desk Pointer 33"},
        {"a level its own device already shows goes to no other",
         {mouse("Wireless Office Mouse", {}, {})},
         {mouse("Mouse", "112233445542", 50), mouse("Office Mouse", {}, 33)},
         ""},
        {"a name alone still finds a device nobody else has", {mouse("Office", {}, {})}, {}, "Office 33"},
    };
    BlueZBleBatteryProbe probe(bluez.connection());
    for (const auto& c : cases) {
        QStringList readings;
        // The result uses the name of the wanted device, so the 33 of "Office Mouse" appears as
        // "Desk Pointer 33". No reading at all joins to an empty string.
        for (const BatteryDevice& d : probe.probe(c.wanted, c.levelled, 2500))
            readings << d.name + ' ' + QString::number(d.percent.value_or(-1));
        EXPECT_EQ(readings.join(" | ").toStdString(), c.readings) << c.name;
    }
    bluez.expectNoIntrusion();
}

// This test stays off the fixture because the fixture would start the BlueZ mock. With nobody
// answering on the bus, read() must return two empty lists.
TEST(BlueZAbsent, NoServiceNoReadings) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    BlueZBluetoothBatteries source(bus.connection());
    const BluetoothReadings readings = source.read();
    EXPECT_TRUE(readings.report.isEmpty());
    EXPECT_TRUE(readings.connected.isEmpty());
}
