/*
 * Turns one snapshot of BlueZ's object tree into two lists of battery devices. read() skips
 * objects without a Device1 interface and devices neither paired nor connected, and takes each
 * remaining device's level once. That level then goes through two independent filters:
 * reportDevice() builds the fuller entry with kind, presence and detail, and connectedDevice() a
 * narrower one that needs both a connection and a level. One device can therefore land in both
 * lists.
 */
#include "platform/devices/BlueZBluetoothBatteries.h"

#include "platform/devices/BlueZObjects.h"

namespace {

constexpr int kCallTimeoutMs = 3000;
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kBattery = QStringLiteral("org.bluez.Battery1");

// BlueZ's icon names ("input-keyboard", "audio-headset", "phone") as the type text the kind
// classification reads.
std::optional<QString> typeFromIcon(const QString& icon) {
    // "headphones" contains "phone", so this group has to be tested before the bare "phone" below,
    // or headphones would turn into mobile phones.
    if (icon.contains(QLatin1String("keyboard")))
        return QStringLiteral("keyboard");
    if (icon.contains(QLatin1String("mouse")))
        return QStringLiteral("mouse");
    if (icon.contains(QLatin1String("headset")) || icon.contains(QLatin1String("headphones")))
        return QStringLiteral("headphones");
    if (icon.contains(QLatin1String("phone")))
        return QStringLiteral("mobile phone");
    return std::nullopt;
}

std::optional<int> level(const BlueZInterfaces& interfaces) {
    if (!interfaces.contains(kBattery))
        return std::nullopt;
    // Percentage may be missing or not a number; `ok` keeps that case from passing as a level of
    // 0.
    bool ok = false;
    const qint64 percent = interfaces.value(kBattery).value(QStringLiteral("Percentage")).toLongLong(&ok);
    return ok ? batteryLevel(percent) : std::nullopt;
}

std::optional<BatteryDevice> reportDevice(const QVariantMap& device, std::optional<int> percent) {
    const bool connected = device.value(QStringLiteral("Connected")).toBool();
    const bool hasRssi = device.contains(QStringLiteral("RSSI"));
    BatteryDevice reading;
    reading.name = cleanDeviceName(device.value(QStringLiteral("Alias")).toString());
    reading.kind = classifyKind(reading.name, typeFromIcon(device.value(QStringLiteral("Icon")).toString()));
    reading.percent = percent;
    // A live connection outranks a signal strength; without either the device is merely paired.
    reading.presence =
        connected ? DevicePresence::connected : (hasRssi ? DevicePresence::nearby : DevicePresence::paired);
    // Without connection and level, the kind decides: keyboards, mice and trackpads stay listed,
    // phones, tablets and watches need an RSSI, the rest is dropped. Paired headphones that are
    // switched off give none, while a paired phone with an RSSI is reported as nearby.
    if (!connected && !percent) {
        switch (reading.kind) {
        case DeviceKind::mac:
        case DeviceKind::headphones:
        case DeviceKind::generic:
            return std::nullopt;
        case DeviceKind::phone:
        case DeviceKind::tablet:
        case DeviceKind::watch:
            if (!hasRssi)
                return std::nullopt;
            break;
        case DeviceKind::keyboard:
        case DeviceKind::mouse:
        case DeviceKind::trackpad:
            break;
        }
    }
    const QString address = normalizedAddress(device.value(QStringLiteral("Address")).toString().toLower());
    if (!address.isEmpty())
        reading.address = address;
    if (!percent)
        reading.detail = presenceLabel(reading.presence);
    // With an address, both lists give the device the same id; without one, the prefixes differ,
    // so the ids do too.
    reading.id =
        address.isEmpty() ? QStringLiteral("bluetooth-") + normalizedDeviceName(reading.name) : address;
    reading.sourceRank = percent ? 1 : 3;
    return reading;
}

std::optional<BatteryDevice> connectedDevice(const QVariantMap& device, std::optional<int> percent) {
    // A level of 0 does not qualify here; the accepted range is 1 to 100.
    if (!device.value(QStringLiteral("Connected")).toBool() || !percent || *percent < 1 || *percent > 100)
        return std::nullopt;
    BatteryDevice reading;
    reading.name = cleanDeviceName(device.value(QStringLiteral("Alias")).toString());
    if (reading.name.isEmpty())
        return std::nullopt;
    const QString address = normalizedAddress(device.value(QStringLiteral("Address")).toString().toLower());
    if (!address.isEmpty())
        reading.address = address;
    reading.id =
        address.isEmpty() ? QStringLiteral("iobluetooth-") + normalizedDeviceName(reading.name) : address;
    reading.percent = percent;
    reading.kind = classifyKind(reading.name);
    reading.sourceRank = 1;
    return reading;
}

} // namespace

BlueZBluetoothBatteries::BlueZBluetoothBatteries(const QDBusConnection& systemBus)
    : m_bus(systemBus) {}

BluetoothReadings BlueZBluetoothBatteries::read() {
    BluetoothReadings readings;
    const std::optional<BlueZObjects> objects = readBlueZObjects(m_bus, kCallTimeoutMs);
    if (!objects)
        return readings;
    for (const BlueZInterfaces& interfaces : *objects) {
        if (!interfaces.contains(kDevice))
            continue;
        const QVariantMap device = interfaces.value(kDevice);
        // BlueZ also lists devices it has merely discovered; these are neither paired nor
        // connected.
        if (!device.value(QStringLiteral("Paired")).toBool() &&
            !device.value(QStringLiteral("Connected")).toBool())
            continue;
        const std::optional<int> percent = level(interfaces);
        if (const std::optional<BatteryDevice> reading = reportDevice(device, percent))
            readings.report.append(*reading);
        if (const std::optional<BatteryDevice> reading = connectedDevice(device, percent))
            readings.connected.append(*reading);
    }
    return readings;
}
