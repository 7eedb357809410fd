#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// What a device is; the order is the case order, not the list order.
enum class DeviceKind { mac, keyboard, mouse, trackpad, headphones, phone, tablet, watch, generic };

// How a device is reachable; lower raw values sort first and win a merge.
enum class DevicePresence { connected = 0, continuity = 1, nearby = 2, paired = 3 };

// One battery reading of a device, as every device source produces it.
struct BatteryDevice {
    QString id;
    QString name;
    std::optional<int> percent;
    DeviceKind kind = DeviceKind::generic;
    bool charging = false;
    DevicePresence presence = DevicePresence::connected;
    std::optional<QString> detail;
    // Normalised Bluetooth address.
    std::optional<QString> address;
    // Lower is more trusted when readings of one device are merged.
    int sourceRank = 0;

    bool operator==(const BatteryDevice&) const = default;
};

QString kindSymbol(DeviceKind kind);
QColor kindTint(DeviceKind kind);
// Position in the device list: keyboards first, the computer itself after the watches.
int kindListPosition(DeviceKind kind);
// The name the battery cache stores.
QString kindStoredName(DeviceKind kind);
std::optional<DeviceKind> kindFromStoredName(const QString& name);

QString presenceLabel(DevicePresence presence);
std::optional<DevicePresence> presenceFromRaw(int raw);

// A level as a source reports it: 0 to 100, anything else is no reading.
std::optional<int> batteryLevel(qint64 reported);

QString batterySymbol(const BatteryDevice& device);
QColor levelColor(const BatteryDevice& device);
// The second line of a device row.
QString deviceSubtitle(const BatteryDevice& device);

QString cleanDeviceName(const QString& name);
// Lower-cased letters, marks and digits of the cleaned name; may be empty.
QString normalizedDeviceName(const QString& name);
// Lower-cased hexadecimal digits only; may be empty.
QString normalizedAddress(const QString& address);
QString hexString(const QByteArray& bytes);
// The device's normalised address when it has all twelve digits of a Bluetooth address.
std::optional<QString> fullAddress(const BatteryDevice& device);
// Guesses the kind from a name and a type text (a Bluetooth minor type, a category, a product
// type); never the computer itself.
DeviceKind classifyKind(const QString& name, const std::optional<QString>& type = std::nullopt);

// Stable sort in the device-list order: presence, with a level before without, kind, then names as
// a file browser compares them (digits by value).
void sortDevices(QList<BatteryDevice>& devices);
