/*
 * Reads the battery levels of peripherals from UPower over the system bus. Each read lists the
 * device paths, fetches the property map of each one in its own blocking call, and turns the map
 * into a reading or drops it. Nothing is kept between reads except the bus connection. A failed
 * call yields an empty list or map, so failures show up as fewer readings, not as errors.
 */
#include "platform/devices/UPowerAccessories.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <cmath>

namespace {

// This bound applies to each call, and one read makes one call plus one per device. With four
// devices that all fail to answer, the calling thread could wait 5 × 3000 ms = 15 s.
constexpr int kCallTimeoutMs = 3000;
const QString kService = QStringLiteral("org.freedesktop.UPower");
// Any other state, a full battery included, is reported as not charging.
constexpr uint kStateCharging = 1;

// UPower's device types as the type text the kind classification reads.
std::optional<QString> typeText(uint type) {
    switch (type) {
    case 5:
        return QStringLiteral("mouse");
    case 6:
        return QStringLiteral("keyboard");
    case 8:
        return QStringLiteral("mobile phone");
    case 10:
        return QStringLiteral("tablet");
    case 14:
        return QStringLiteral("trackpad");
    case 17:
    case 19:
        return QStringLiteral("headphones");
    case 26:
        return QStringLiteral("watch");
    default:
        return std::nullopt;
    }
}

QList<QDBusObjectPath> devicePaths(const QDBusConnection& bus) {
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UPower"), kService,
                                                QStringLiteral("EnumerateDevices")),
                 QDBus::Block, kCallTimeoutMs);
    // A timeout or an absent service arrives as an error message, so it ends here and looks the
    // same as having no devices.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Qt hands over an array of object paths still marshalled, as a QDBusArgument, so it has to be
    // cast explicitly.
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst().value<QDBusArgument>());
}

QVariantMap properties(const QDBusConnection& bus, const QDBusObjectPath& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, path.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call.setArguments({QStringLiteral("org.freedesktop.UPower.Device")});
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst().value<QDBusArgument>());
}

// The name the Bluetooth stack uses for the same device, when one normalises alike.
QString knownName(const QString& raw, const NamesByAddress& names) {
    // Both sides are normalised before they are compared. The first match in the map's order wins,
    // and without a match the raw name is returned unchanged.
    const QString key = normalizedDeviceName(raw);
    for (const QString& name : names) {
        if (normalizedDeviceName(name) == key)
            return name;
    }
    return raw;
}

std::optional<BatteryDevice> accessory(const QVariantMap& device, const NamesByAddress& names) {
    // A missing PowerSupply counts as true, so the empty map of a failed properties call is
    // dropped here too.
    if (device.value(QStringLiteral("PowerSupply"), true).toBool() ||
        !device.contains(QStringLiteral("Percentage")))
        return std::nullopt;
    const double percentage = device.value(QStringLiteral("Percentage")).toDouble();
    // The range check sees the rounded value: 100.4 becomes 100 and is kept, 100.5 becomes 101 and
    // drops the device.
    const long level = std::lround(percentage);
    if (!std::isfinite(percentage) || level < 0 || level > 100)
        return std::nullopt;
    const QString raw = device.value(QStringLiteral("Model")).toString().trimmed();
    // The name also supplies the identifier below, so a device without a model cannot be reported.
    if (raw.isEmpty() || raw.contains(QLatin1String("InternalBattery"), Qt::CaseInsensitive))
        return std::nullopt;
    BatteryDevice reading;
    reading.name = cleanDeviceName(knownName(raw, names));
    // The identifier comes from the final name and not from the D-Bus path, so it follows the
    // Bluetooth name when one matched.
    reading.id = QStringLiteral("powersource-") + normalizedDeviceName(reading.name);
    reading.percent = static_cast<int>(level);
    reading.kind = classifyKind(reading.name, typeText(device.value(QStringLiteral("Type")).toUInt()));
    reading.charging = device.value(QStringLiteral("State")).toUInt() == kStateCharging;
    reading.detail = reading.charging ? QStringLiteral("Charging") : QStringLiteral("Connected");
    return reading;
}

} // namespace

UPowerAccessories::UPowerAccessories(const QDBusConnection& systemBus)
    : m_bus(systemBus) {}

QList<BatteryDevice> UPowerAccessories::read(const NamesByAddress& names) {
    QList<BatteryDevice> readings;
    for (const QDBusObjectPath& path : devicePaths(m_bus)) {
        if (const std::optional<BatteryDevice> reading = accessory(properties(m_bus, path), names))
            readings.append(*reading);
    }
    return readings;
}
