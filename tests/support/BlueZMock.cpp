/*
 * Drives a mocked BlueZ on a private bus, so Bluetooth code can be tested without hardware.
 * start() brings up the bus, the mock and its adapter; devices are then added and reshaped through
 * the mock's methods, some of which are first installed as Python code run inside it. The path of
 * each added device is kept, so that expectNoIntrusion() can search the mock's call log for them
 * at the end.
 */
#include "support/BlueZMock.h"

#include <QDBusArgument>
#include <gtest/gtest.h>

namespace {

const QString kBluez = QStringLiteral("org.bluez");

} // namespace

bool BlueZMock::start() {
    // The adapter's name fixes its object path, /org/bluez/hci0, which other methods here rely on.
    return m_bus.start() && m_bus.startTemplate("bluez5", kBluez) &&
           bluezMock("AddAdapter", {"hci0", "desk"}).type() == QDBusMessage::ReplyMessage;
}

QDBusMessage BlueZMock::bluezMock(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kBluez, "/", "org.bluez.Mock", method);
    call.setArguments(arguments);
    return m_bus.connection().call(call, QDBus::Block, 10000);
}

QString BlueZMock::addDevice(const QString& address, const QString& alias, const QVariantMap& properties,
                             std::optional<uchar> battery, bool inRange) {
    const QDBusMessage added = bluezMock("AddDevice", {"hci0", address, alias});
    const QString path = added.arguments().value(0).toString();
    EXPECT_FALSE(path.isEmpty()) << added.errorMessage().toStdString();
    m_bus.mockCall(kBluez, path, "UpdateProperties", {"org.bluez.Device1", properties});
    // The percentage stays a uchar, so it is sent as a D-Bus byte, the type BlueZ uses for it.
    if (battery)
        m_bus.mockCall(kBluez, path, "AddProperties",
                       {"org.bluez.Battery1", QVariantMap{{"Percentage", QVariant::fromValue(*battery)}}});
    if (!inRange) {
        // Setting properties cannot take one away, so a small method that deletes the key is added
        // to the device and called once.
        m_bus.mockCall(kBluez, path, "AddMethod",
                       {"org.bluez.Mock", "DropRssi", "", "", "del self.props['org.bluez.Device1']['RSSI']"});
        m_bus.connection().call(QDBusMessage::createMethodCall(kBluez, path, "org.bluez.Mock", "DropRssi"));
    }
    m_devicePaths << path;
    return path;
}

void BlueZMock::addBatteryService(const QString& device, const QString& readValueCode) {
    // Runs inside the mock: args[0] is the device path, args[1] the Python body that answers
    // ReadValue. For a device /d it creates /d/service0010 and, below that,
    // /d/service0010/char0011. The characteristic names its service and the service its device,
    // which is how a client finds its way between them.
    static const QString code = QStringLiteral(
        "service = args[0] + '/service0010'\n"
        "self.AddObject(service, 'org.bluez.GattService1', {'UUID': "
        "'0000180f-0000-1000-8000-00805f9b34fb',"
        " 'Device': dbus.ObjectPath(args[0]), 'Primary': True}, [])\n"
        "self.AddObject(service + '/char0011', 'org.bluez.GattCharacteristic1',"
        " {'UUID': '00002a19-0000-1000-8000-00805f9b34fb', 'Service': dbus.ObjectPath(service)},"
        " [('ReadValue', 'a{sv}', 'ay', args[1])])");
    m_bus.mockCall(kBluez, "/", "AddMethod", {"org.bluez.Mock", "AddBatteryService", "ss", "", code});
    const QDBusMessage added = bluezMock("AddBatteryService", {device, readValueCode});
    EXPECT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
}

void BlueZMock::setAdapterPowered(bool powered) {
    m_bus.mockCall(kBluez, "/org/bluez/hci0", "UpdateProperties",
                   {"org.bluez.Adapter1", QVariantMap{{"Powered", powered}}});
}

int BlueZMock::calls(const QString& path, const QString& method) {
    const QDBusMessage reply = m_bus.mockCall(kBluez, path, "GetMethodCalls", {method});
    // A failed query must not look like zero calls: -1 makes the expectations of 0 fail.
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

void BlueZMock::expectNoIntrusion() {
    EXPECT_EQ(calls("/org/bluez/hci0", "StartDiscovery"), 0);
    // Only devices made by addDevice() are looked at.
    for (const QString& path : m_devicePaths) {
        EXPECT_EQ(calls(path, "Connect"), 0) << path.toStdString();
        EXPECT_EQ(calls(path, "Pair"), 0) << path.toStdString();
    }
}
