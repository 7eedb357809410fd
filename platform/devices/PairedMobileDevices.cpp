/*
 * Turns the devices listed by the mobile device service into battery readings, one per device
 * name. For each entry it opens a connection, reads name and type, and then tries for a session to
 * get at the battery values. Without a session the level stays unset, and only phones, tablets and
 * watches are still reported.
 */
#include "platform/devices/PairedMobileDevices.h"

#include "platform/devices/MobileDeviceService.h"

#include <algorithm>

namespace {

const QString kBatteryDomain = QStringLiteral("com.apple.mobile.battery");

// A missing value and one that is not a string both become empty text.
QString text(MobileDeviceConnection& connection, const QString& key) {
    const std::optional<QVariant> value = connection.value({}, key);
    return value && value->typeId() == QMetaType::QString ? value->toString() : QString();
}

// Leaves out booleans and strings, which a variant would otherwise convert: true would read as a
// level of 1.
bool isNumber(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::ULongLong || type == QMetaType::LongLong || type == QMetaType::Int ||
           type == QMetaType::UInt || type == QMetaType::Double;
}

} // namespace

PairedMobileDevices::PairedMobileDevices(MobileDeviceService& service)
    : m_service(service) {}

QList<BatteryDevice> PairedMobileDevices::read() {
    QList<BatteryDevice> devices;
    for (const MobileDeviceEntry& entry : m_service.devices()) {
        const std::optional<BatteryDevice> device = reading(entry);
        if (!device)
            continue;
        // One phone over cable and network is listed twice.
        const QString name = normalizedDeviceName(device->name);
        // Compares normalised names, so the first entry that gave a reading is kept and later ones
        // with that name are dropped.
        const bool seen = std::any_of(devices.cbegin(), devices.cend(), [&](const BatteryDevice& other) {
            return normalizedDeviceName(other.name) == name;
        });
        if (!seen)
            devices.append(*device);
    }
    return devices;
}

std::optional<BatteryDevice> PairedMobileDevices::reading(const MobileDeviceEntry& entry) {
    const std::unique_ptr<MobileDeviceConnection> connection = m_service.connect(entry);
    if (!connection)
        return std::nullopt;
    const QString name = cleanDeviceName(text(*connection, QStringLiteral("DeviceName")));
    // The name forms the id and is the key for spotting duplicates, so a nameless device is
    // skipped.
    if (name.isEmpty())
        return std::nullopt;
    const QString productType = text(*connection, QStringLiteral("ProductType"));
    const QString deviceClass = text(*connection, QStringLiteral("DeviceClass"));

    BatteryDevice device;
    const std::optional<QString> hostId = m_service.pairRecordHostId(entry.udid);
    // The session must be open before the battery domain is read. A missing pair record or a
    // refusal is no error; it only leaves the level out.
    if (hostId && connection->startSession(*hostId)) {
        const std::optional<QVariant> level =
            connection->value(kBatteryDomain, QStringLiteral("BatteryCurrentCapacity"));
        if (level && isNumber(*level))
            device.percent = batteryLevel(level->toLongLong());
        const std::optional<QVariant> charging =
            connection->value(kBatteryDomain, QStringLiteral("BatteryIsCharging"));
        // An absent answer counts as not charging.
        device.charging = charging && charging->toBool();
    }
    device.kind = classifyKind(name + ' ' + productType + ' ' + deviceClass);
    const bool handheld = device.kind == DeviceKind::phone || device.kind == DeviceKind::tablet ||
                          device.kind == DeviceKind::watch;
    // A device of another kind is worth listing only when it has a level to show.
    if (!handheld && !device.percent)
        return std::nullopt;
    device.id = QStringLiteral("mobile-") + normalizedDeviceName(name);
    device.name = name;
    device.presence = DevicePresence::continuity;
    return device;
}
