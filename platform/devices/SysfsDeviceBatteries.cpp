/*
 * Reads accessory batteries from the power supply folders under the given sysfs root. Each folder
 * passes through checks of scope, capacity and name before it becomes a reading, and its address,
 * where one is found, serves to look up a name and as the id. Folders are taken in name order.
 */
#include "platform/devices/SysfsDeviceBatteries.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// An attribute that cannot be opened reads as empty. Trimming removes the newline sysfs puts after
// a value, without which the scope comparison would fail.
QString readAttribute(const QString& folder, const char* name) {
    QFile file(folder + '/' + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The HID drivers name a battery "hid-<unique id>-battery", the unique id being the Bluetooth
// address where there is one; else the serial number may be one.
std::optional<QString> address(const QString& supply, const QString& folder) {
    // The greedy group takes all between the first "hid-" and the last "-battery", so an id with
    // hyphens stays whole.
    static const QRegularExpression hidName(QStringLiteral("^hid-(.+)-battery$"));
    const QRegularExpressionMatch match = hidName.match(supply);
    for (const QString& candidate :
         {match.hasMatch() ? match.captured(1) : QString(), readAttribute(folder, "serial_number")}) {
        const QString normalized = normalizedAddress(candidate.toLower());
        if (normalized.size() == 12)
            return normalized;
    }
    return std::nullopt;
}

} // namespace

SysfsDeviceBatteries::SysfsDeviceBatteries(QString sysfsRoot)
    : m_sysfsRoot(std::move(sysfsRoot)) {}

QList<BatteryDevice> SysfsDeviceBatteries::read(const NamesByAddress& names) {
    QList<BatteryDevice> readings;
    QSet<QString> used;
    const QDir supplies(m_sysfsRoot + "/class/power_supply");
    for (const QString& supply : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = supplies.filePath(supply);
        // The kernel marks supplies that power only a peripheral this way; the computer's own
        // battery is left out.
        if (readAttribute(folder, "scope") != QLatin1String("Device"))
            continue;
        bool ok = false;
        const std::optional<int> level = batteryLevel(readAttribute(folder, "capacity").toLongLong(&ok));
        // A missing or unreadable capacity converts to 0, and only the flag tells it from a
        // battery that is really empty.
        if (!ok || !level)
            continue;
        BatteryDevice reading;
        reading.address = address(supply, folder);
        QString name = readAttribute(folder, "model_name");
        if (name.isEmpty())
            name = reading.address && names.contains(*reading.address) ? names.value(*reading.address)
                                                                       : QStringLiteral("Accessory");
        reading.name = cleanDeviceName(name);
        // The first folder in name order wins when two give the same cleaned name.
        if (used.contains(reading.name))
            continue;
        used.insert(reading.name);
        reading.id = reading.address.value_or(reading.name);
        reading.percent = level;
        reading.kind = classifyKind(reading.name);
        readings.append(reading);
    }
    return readings;
}
