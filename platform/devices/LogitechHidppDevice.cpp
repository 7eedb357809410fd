/*
 * Decides from a HID device's product name whether it is a receiver or a single device, and turns
 * the HID++ answers into battery readings. A receiver is asked slot by slot and can give several
 * readings, a direct device gives at most one. Ids are built from the receiver's key and slot, or
 * from the device's address or name, and the kind is derived from the chosen name.
 */
#include "platform/devices/LogitechHidppDevice.h"

#include "core/FileLog.h"
#include "platform/devices/HIDPPReader.h"

namespace {

constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 6;

// Ignores case, so "USB Receiver" matches. An empty product name does not, and such a device is
// treated as a direct one.
bool namesReceiver(const QString& product) {
    const QString lower = product.toLower();
    return lower.contains(QLatin1String("bolt")) || lower.contains(QLatin1String("receiver"));
}

} // namespace

bool LogitechHidppDevice::isReceiver() const {
    return vendorId == kVendorId && namesReceiver(product);
}

bool LogitechHidppDevice::isDirectDevice() const {
    return vendorId == kVendorId && !namesReceiver(product);
}

// The unique id is tried first. A candidate that does not normalise to exactly 12 characters is
// passed over, so an ordinary serial number is not taken for an address.
std::optional<QString> LogitechHidppDevice::address() const {
    for (const QString& candidate : {uniq, serial}) {
        const QString normalized = normalizedAddress(candidate);
        if (normalized.size() == 12)
            return normalized;
    }
    return std::nullopt;
}

// Prefers the serial, then the product id as four padded hex digits: 0xFF becomes "00ff". The test
// is for presence, so a product id of 0 still counts.
QString LogitechHidppDevice::receiverKey() const {
    QString key = QStringLiteral("unknown");
    if (!serial.isEmpty())
        key = serial;
    else if (productId)
        key = QStringLiteral("%1").arg(*productId, 4, 16, QLatin1Char('0'));
    return normalizedDeviceName(key);
}

QList<BatteryDevice> LogitechHidppDevice::readBatteries(HIDPPReader& reader,
                                                        const NamesByAddress& names) const {
    if (isReceiver()) {
        const QList<BatteryDevice> readings = readReceiver(reader);
        if (!readings.isEmpty())
            appLog(QStringLiteral("Devices: Logitech receiver ") + product + QStringLiteral(" returned ") +
                   QString::number(readings.size()) + QStringLiteral(" HID++ battery reading(s)"));
        return readings;
    }
    if (isDirectDevice()) {
        if (std::optional<BatteryDevice> device = readDirect(reader, names))
            return {*device};
    }
    return {};
}

QList<BatteryDevice> LogitechHidppDevice::readReceiver(HIDPPReader& reader) const {
    const QString label = cleanDeviceName(product);
    QList<BatteryDevice> devices;
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        const auto index = static_cast<quint8>(slot);
        const std::optional<HidppBattery> battery = reader.readBattery(index);
        // An empty or silent slot does not end the search, since occupied slots need not be
        // adjacent.
        if (!battery)
            continue;
        // A slot says nothing about which Bluetooth device it holds, so its fallback names only the slot.
        const QString name = cleanDeviceName(
            reader.deviceName(index).value_or(QStringLiteral("Logitech Device ") + QString::number(slot)));
        BatteryDevice device;
        // Built from the slot and not the name, so the id stays the same when a device name cannot
        // be read.
        device.id = QStringLiteral("hidpp-receiver-") + receiverKey() + '-' + QString::number(slot);
        device.name = name;
        device.percent = battery->percent;
        device.kind = classifyKind(name);
        device.charging = battery->charging;
        device.detail = label.isEmpty() ? QStringLiteral("Logitech receiver") : label;
        devices.append(device);
    }
    return devices;
}

std::optional<BatteryDevice> LogitechHidppDevice::readDirect(HIDPPReader& reader,
                                                             const NamesByAddress& names) const {
    const std::optional<HidppBattery> battery = reader.readBattery(HIDPPReader::kDirectIndex);
    if (!battery)
        return std::nullopt;
    BatteryDevice device;
    device.address = address();
    // The name from the Bluetooth stack wins over the HID product name, with a fixed text as the
    // last resort.
    if (device.address && names.contains(*device.address))
        device.name = names.value(*device.address);
    else if (!product.isEmpty())
        device.name = cleanDeviceName(product);
    else
        device.name = QStringLiteral("Logitech Device");
    // Needs the name set above, which stands in when there is no address.
    device.id = device.address.value_or(QStringLiteral("hidpp-") + normalizedDeviceName(device.name));
    device.percent = battery->percent;
    device.kind = classifyKind(device.name);
    device.charging = battery->charging;
    return device;
}
