/*
 * Fills in missing battery levels from what BlueZ knows about paired Bluetooth devices. One
 * snapshot of the BlueZ objects is read first; each paired device in it is then checked against
 * the devices that already have a level, matched to a wanted one and given a level from the
 * Battery1 interface or, failing that interface, from the GATT characteristic. The snapshot and
 * the GATT reads share one time budget, so a slow reply leaves less time for the devices after it.
 */
#include "platform/devices/BlueZBleBatteryProbe.h"

#include "platform/devices/BlueZObjects.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QSet>

#include <algorithm>

namespace {

const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kBattery = QStringLiteral("org.bluez.Battery1");
const QString kService = QStringLiteral("org.bluez.GattService1");
const QString kCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");
const QString kBatteryService = QStringLiteral("0000180f-0000-1000-8000-00805f9b34fb");
const QString kBatteryLevel = QStringLiteral("00002a19-0000-1000-8000-00805f9b34fb");

bool anyAdapterPowered(const BlueZObjects& objects) {
    for (const BlueZInterfaces& interfaces : objects) {
        if (interfaces.value(kAdapter).value(QStringLiteral("Powered")).toBool())
            return true;
    }
    return false;
}

// The Battery Level characteristic under the device's Battery Service, when BlueZ exposes it.
std::optional<QString> levelCharacteristic(const BlueZObjects& objects, const QString& devicePath) {
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const QVariantMap characteristic = it.value().value(kCharacteristic);
        // The added slash keeps a device path from matching a longer sibling: "/x/dev_1" is also
        // the start of "/x/dev_10/service".
        if (characteristic.isEmpty() || !it.key().path().startsWith(devicePath + '/') ||
            characteristic.value(QStringLiteral("UUID")).toString().toLower() != kBatteryLevel)
            continue;
        // The characteristic names its service only by object path, so the service's UUID is
        // looked up in the same snapshot.
        const QDBusObjectPath service =
            characteristic.value(QStringLiteral("Service")).value<QDBusObjectPath>();
        if (objects.value(service).value(kService).value(QStringLiteral("UUID")).toString().toLower() ==
            kBatteryService)
            return it.key().path();
    }
    return std::nullopt;
}

std::optional<int> readLevel(const QDBusConnection& bus, const QString& characteristic, int timeoutMs) {
    // The caller passes what is left of its budget, which may be nothing. A spent budget must not
    // reach the call, where Qt takes -1 as its own default time-out.
    if (timeoutMs <= 0)
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), characteristic,
                                                       kCharacteristic, QStringLiteral("ReadValue"));
    // ReadValue expects a map of options, so an empty one has to be sent.
    call.setArguments({QVariantMap()});
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QByteArray value = reply.arguments().constFirst().toByteArray();
    if (value.isEmpty())
        return std::nullopt;
    // The first byte is taken as unsigned: 0x5A gives 90, while 0xFF gives 255, which
    // batteryLevel() drops.
    return batteryLevel(static_cast<quint8>(value.at(0)));
}

// The Bluetooth device is a device whose own source gave a level: the same address, or the same
// name where that device's address is not known.
bool isOneOf(const QList<BatteryDevice>& levelled, const QString& name, const QString& address) {
    const QString key = normalizedDeviceName(name);
    const QString bluetoothAddress = normalizedAddress(address);
    return std::any_of(levelled.cbegin(), levelled.cend(), [&](const BatteryDevice& device) {
        const std::optional<QString> own = fullAddress(device);
        // A known address settles the question alone, so a second device of the same model and
        // name is not mistaken for the levelled one. An empty key matches nothing, or two names
        // without letters or digits would count as the same.
        return own ? *own == bluetoothAddress : !key.isEmpty() && normalizedDeviceName(device.name) == key;
    });
}

} // namespace

BlueZBleBatteryProbe::BlueZBleBatteryProbe(const QDBusConnection& systemBus)
    : m_bus(systemBus) {}

std::optional<BatteryDevice> BlueZBleBatteryProbe::matchTarget(const QList<BatteryDevice>& wanted,
                                                               const QString& name, const QString& address) {
    const QString bluetoothAddress = normalizedAddress(address);
    // The whole list is searched by address before any name is tried, so an exact match late in
    // the list beats a similar name early in it. A target without a full address gives an empty
    // optional, which equals no string.
    for (const BatteryDevice& target : wanted) {
        if (fullAddress(target) == bluetoothAddress)
            return target;
    }
    const QString key = normalizedDeviceName(name);
    // Names also match when one contains the other, and a key of one or two characters would be
    // found in far too many.
    if (key.size() < 3)
        return std::nullopt;
    for (const BatteryDevice& target : wanted) {
        if (fullAddress(target))
            continue; // known by its address, so never by a name alone
        const QString targetKey = normalizedDeviceName(target.name);
        // Containment works both ways, as sources shorten or extend names: "mxkeys" matches
        // "mxkeysmini" whichever side has the longer one. The first such target in the list wins.
        if (targetKey == key || targetKey.contains(key) || key.contains(targetKey))
            return target;
    }
    return std::nullopt;
}

QList<BatteryDevice> BlueZBleBatteryProbe::probe(const QList<BatteryDevice>& wanted,
                                                 const QList<BatteryDevice>& levelled, int timeoutMs) {
    QList<BatteryDevice> results;
    if (wanted.isEmpty())
        return results;
    // The clock starts before the snapshot is read, so the time that read takes counts against the
    // budget.
    const QDeadlineTimer deadline(timeoutMs);
    const std::optional<BlueZObjects> objects = readBlueZObjects(m_bus, timeoutMs);
    if (!objects || !anyAdapterPowered(*objects))
        return results;
    QSet<QString> found;
    for (auto it = objects->cbegin(); it != objects->cend() && !deadline.hasExpired(); ++it) {
        const QVariantMap device = it.value().value(kDevice);
        if (device.isEmpty() || !device.value(QStringLiteral("Paired")).toBool())
            continue;
        const QString name = device.value(QStringLiteral("Alias")).toString();
        const QString address = device.value(QStringLiteral("Address")).toString();
        // This comes before matching, because a levelled device with a similar name could
        // otherwise lend its level to a wanted one.
        if (isOneOf(levelled, name, address))
            continue;
        const std::optional<BatteryDevice> target = matchTarget(wanted, name, address);
        if (!target)
            continue;
        // Tried once: two of one model are two targets only when their addresses tell them apart.
        const QString targetKey = fullAddress(*target).value_or(normalizedDeviceName(target->name));
        if (found.contains(targetKey))
            continue;
        // The key is entered before the level is read, so a failed attempt also uses up the target
        // and no other Bluetooth device answers for it.
        found.insert(targetKey);
        // A device with Battery1 is read from the snapshot at no further cost, and an out-of-range
        // percentage there does not lead to a GATT read. That read is tried only for a connected
        // device without the interface, within the time that remains.
        std::optional<int> level;
        if (it.value().contains(kBattery))
            level = batteryLevel(it.value().value(kBattery).value(QStringLiteral("Percentage")).toLongLong());
        else if (device.value(QStringLiteral("Connected")).toBool())
            if (const std::optional<QString> characteristic = levelCharacteristic(*objects, it.key().path()))
                level = readLevel(m_bus, *characteristic, int(deadline.remainingTime()));
        if (!level)
            continue;
        BatteryDevice reading;
        // Name, kind, presence and address come from the wanted device, not from BlueZ, so the
        // reading describes the entry that was asked for, even if the alias differs.
        reading.id = QStringLiteral("ble-") + normalizedDeviceName(target->name);
        reading.name = target->name;
        reading.percent = *level;
        reading.kind = target->kind;
        reading.presence = target->presence;
        reading.address = target->address;
        // Lower ranks are trusted more, so this reading stands behind those that keep the default
        // rank 0.
        reading.sourceRank = 1;
        results.append(reading);
    }
    return results;
}
