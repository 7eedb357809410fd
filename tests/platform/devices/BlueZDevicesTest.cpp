#include "platform/devices/BlueZBleBatteryProbe.h"
#include "platform/devices/BlueZBluetoothBatteries.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

const QString kBluez = QStringLiteral("org.bluez");

// dbusmock's BlueZ with one adapter; devices are added and shaped through the mock's own calls.
class BlueZWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.start());
        ASSERT_TRUE(bus.startTemplate("bluez5", kBluez));
        ASSERT_EQ(bluezMock("AddAdapter", {"hci0", "desk"}).type(), QDBusMessage::ReplyMessage);
    }

    QDBusMessage bluezMock(const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(kBluez, "/", "org.bluez.Mock", method);
        call.setArguments(arguments);
        return bus.connection().call(call, QDBus::Block, 10000);
    }

    // A device with the given Device1 properties; without "RSSI" in them it has none (out of range).
    QString addDevice(const QString& address, const QString& alias, const QVariantMap& properties,
                      std::optional<uchar> battery = std::nullopt, bool inRange = true) {
        const QDBusMessage added = bluezMock("AddDevice", {"hci0", address, alias});
        const QString path = added.arguments().value(0).toString();
        EXPECT_FALSE(path.isEmpty()) << added.errorMessage().toStdString();
        bus.mockCall(kBluez, path, "UpdateProperties", {"org.bluez.Device1", properties});
        if (battery)
            bus.mockCall(kBluez, path, "AddProperties",
                         {"org.bluez.Battery1", QVariantMap{{"Percentage", QVariant::fromValue(*battery)}}});
        if (!inRange) {
            bus.mockCall(
                kBluez, path, "AddMethod",
                {"org.bluez.Mock", "DropRssi", "", "", "del self.props['org.bluez.Device1']['RSSI']"});
            bus.connection().call(QDBusMessage::createMethodCall(kBluez, path, "org.bluez.Mock", "DropRssi"));
        }
        devicePaths << path;
        return path;
    }

    // The battery service of a device whose level characteristic answers with `readValueCode`.
    void addBatteryService(const QString& device, const QString& readValueCode) {
        static const QString code = QStringLiteral(
            "service = args[0] + '/service0010'\n"
            "self.AddObject(service, 'org.bluez.GattService1', {'UUID': "
            "'0000180f-0000-1000-8000-00805f9b34fb',"
            " 'Device': dbus.ObjectPath(args[0]), 'Primary': True}, [])\n"
            "self.AddObject(service + '/char0011', 'org.bluez.GattCharacteristic1',"
            " {'UUID': '00002a19-0000-1000-8000-00805f9b34fb', 'Service': dbus.ObjectPath(service)},"
            " [('ReadValue', 'a{sv}', 'ay', args[1])])");
        bus.mockCall(kBluez, "/", "AddMethod", {"org.bluez.Mock", "AddBatteryService", "ss", "", code});
        const QDBusMessage added = bluezMock("AddBatteryService", {device, readValueCode});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    }

    // How often a method was called on an object of the mock.
    int calls(const QString& path, const QString& method) {
        const QDBusMessage reply = bus.mockCall(kBluez, path, "GetMethodCalls", {method});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return -1;
        const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
        int count = 0;
        log.beginArray();
        while (!log.atEnd()) {
            QVariant entry;
            log >> entry;
            ++count;
        }
        log.endArray();
        return count;
    }

    void expectNoIntrusion() {
        EXPECT_EQ(calls("/org/bluez/hci0", "StartDiscovery"), 0);
        for (const QString& path : devicePaths) {
            EXPECT_EQ(calls(path, "Connect"), 0) << path.toStdString();
            EXPECT_EQ(calls(path, "Pair"), 0) << path.toStdString();
        }
    }

    PrivateBus bus;
    QStringList devicePaths;
};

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
    addDevice("11:22:33:44:55:01", "Desk  Keyboard",
              {{"Paired", true}, {"Connected", true}, {"Icon", "input-keyboard"}}, 64);
    addDevice("11:22:33:44:55:02", "Sleepy", {{"Paired", true}, {"Icon", "input-mouse"}}, std::nullopt,
              false);
    addDevice("11:22:33:44:55:03", "Studio", {{"Paired", true}, {"Icon", "audio-headset"}});
    addDevice("11:22:33:44:55:04", "Pixel", {{"Paired", true}, {"Icon", "phone"}});
    addDevice("11:22:33:44:55:05", "Far Phone", {{"Paired", true}, {"Icon", "phone"}}, std::nullopt, false);
    addDevice("11:22:33:44:55:06", "Stranger Mouse", {{"Icon", "input-mouse"}}, 50);
    addDevice("11:22:33:44:55:07", "Buds", {{"Paired", true}, {"Connected", true}}, 0);

    BlueZBluetoothBatteries source(bus.connection());
    const BluetoothReadings readings = source.read();
    EXPECT_EQ(describe(readings.report).toStdString(),
              "112233445501|Desk Keyboard|64|Connected|-|r1|keyboard\n"
              "112233445502|Sleepy|-|Paired|Paired|r3|mouse\n"
              "112233445504|Pixel|-|Nearby|Nearby|r3|phone\n"
              "112233445507|Buds|0|Connected|-|r1|headphones");
    EXPECT_EQ(describe(readings.connected).toStdString(),
              "112233445501|Desk Keyboard|64|Connected|-|r1|keyboard");
    expectNoIntrusion();
}

TEST_F(BlueZWorld, ProbeReadsBatteryOrTheLevelCharacteristicWithoutConnecting) {
    addDevice("11:22:33:44:55:11", "Desk Keys Mini", {{"Paired", true}}, 42);
    const QString pods = addDevice("11:22:33:44:55:12", "Ear Pods", {{"Paired", true}, {"Connected", true}});
    addBatteryService(pods, "ret = dbus.ByteArray(b'\\x4b')");
    addDevice("11:22:33:44:55:13", "Ear Pods Case", {{"Paired", true}}); // same target, not connected
    addDevice("11:22:33:44:55:14", "Mouse", {{"Connected", true}}, 77);  // not paired

    BatteryDevice keys;
    keys.name = "Desk Keys";
    keys.kind = DeviceKind::keyboard;
    keys.presence = DevicePresence::paired;
    BatteryDevice pod = keys;
    pod.name = "Ear Pods";
    pod.kind = DeviceKind::headphones;
    BatteryDevice mouse = keys;
    mouse.name = "Mouse";
    BlueZBleBatteryProbe probe(bus.connection());
    EXPECT_EQ(describe(probe.probe({keys, pod, mouse}, 2500)).toStdString(),
              "ble-deskkeys|Desk Keys|42|Paired|-|r1|keyboard\n"
              "ble-earpods|Ear Pods|75|Paired|-|r1|headphones");
    expectNoIntrusion();
}

TEST_F(BlueZWorld, ProbeEndsAtOnceWithoutAPoweredAdapterAndWithinItsBound) {
    const QString pods = addDevice("11:22:33:44:55:21", "Ear Pods", {{"Paired", true}, {"Connected", true}});
    addBatteryService(pods, "import time\ntime.sleep(6)\nret = dbus.ByteArray(b'\\x10')");
    BatteryDevice pod;
    pod.name = "Ear Pods";
    BlueZBleBatteryProbe probe(bus.connection());

    bus.mockCall(kBluez, "/org/bluez/hci0", "UpdateProperties",
                 {"org.bluez.Adapter1", QVariantMap{{"Powered", false}}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(probe.probe({pod}, 2500).isEmpty());
    EXPECT_LT(clock.elapsed(), 1000) << "Bluetooth off finishes at once";

    bus.mockCall(kBluez, "/org/bluez/hci0", "UpdateProperties",
                 {"org.bluez.Adapter1", QVariantMap{{"Powered", true}}});
    clock.restart();
    EXPECT_TRUE(probe.probe({pod}, 1000).isEmpty()) << "a silent characteristic gives nothing";
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(BlueZBleBatteryProbe::matchTarget({pod}, "Ea").has_value()) << "too short to match";
    EXPECT_TRUE(BlueZBleBatteryProbe::matchTarget({pod}, "ear pods pro").has_value());
}

TEST(BlueZAbsent, NoServiceNoReadings) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    BlueZBluetoothBatteries source(bus.connection());
    const BluetoothReadings readings = source.read();
    EXPECT_TRUE(readings.report.isEmpty());
    EXPECT_TRUE(readings.connected.isEmpty());
}
