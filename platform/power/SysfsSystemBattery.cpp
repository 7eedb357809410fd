/*
 * Builds one battery reading out of the small text files in a power-supply folder. read() lets
 * findBattery() choose the folder, then level() and health() parse its attributes through
 * number(). A missing or unparsable attribute costs only the value that needs it, not the reading,
 * and no state is kept between calls.
 */
#include "platform/power/SysfsSystemBattery.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

// An unreadable file comes back as an empty string, which fails to parse, so absence and garbage
// both end as none and the caller moves to its fallback.
std::optional<qint64> number(const QString& folder, const char* attribute) {
    bool ok = false;
    const qint64 value = readFile(folder + '/' + QLatin1String(attribute)).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// part ÷ whole × 100, halves away from zero; none when either is missing or the whole is not above 0.
std::optional<int> percent(const std::optional<qint64>& part, const std::optional<qint64>& whole) {
    // Also keeps the division below from dividing by zero. 45 of 60 gives 75; 1 of 8 is 12.5 and
    // gives 13.
    if (!part || !whole || *whole <= 0)
        return std::nullopt;
    return static_cast<int>(std::lround(static_cast<double>(*part) / static_cast<double>(*whole) * 100.0));
}

std::optional<int> level(const QString& folder) {
    if (const std::optional<qint64> capacity = number(folder, "capacity"))
        return static_cast<int>(std::clamp<qint64>(*capacity, 0, 100));
    // Energy is paired with energy and charge with charge, since the two are in different units. A
    // present value above the full one, such as 5100 of 5000, rounds to 102 and is clamped to 100.
    if (const std::optional<int> energy =
            percent(number(folder, "energy_now"), number(folder, "energy_full")))
        return std::clamp(*energy, 0, 100);
    if (const std::optional<int> charge =
            percent(number(folder, "charge_now"), number(folder, "charge_full")))
        return std::clamp(*charge, 0, 100);
    return std::nullopt;
}

BatteryHealth health(const QString& folder) {
    BatteryHealth health;
    health.cycleCount = static_cast<int>(std::max<qint64>(number(folder, "cycle_count").value_or(0), 0));
    std::optional<int> capacity =
        percent(number(folder, "energy_full"), number(folder, "energy_full_design"));
    if (!capacity)
        capacity = percent(number(folder, "charge_full"), number(folder, "charge_full_design"));
    health.maxCapacityPercent = std::clamp(capacity.value_or(0), 0, 100);
    // Tenths of a degree.
    health.tempC = static_cast<double>(number(folder, "temp").value_or(0)) / 10.0;
    return health;
}

} // namespace

SysfsSystemBattery::SysfsSystemBattery(QString sysfsRoot)
    : m_sysfsRoot(std::move(sysfsRoot)) {}

std::optional<SystemBatteryReading> SysfsSystemBattery::read() const {
    const QString folder = findBattery();
    if (folder.isEmpty())
        return std::nullopt;
    return SystemBatteryReading{level(folder), health(folder)};
}

QString SysfsSystemBattery::findBattery() const {
    const QDir supplies(m_sysfsRoot + "/class/power_supply");
    // Sorting by name makes the choice repeatable when there are several batteries: BAT0 is tried
    // before BAT1.
    for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // A missing scope or present file does not rule a supply out.
        const QString folder = supplies.filePath(name);
        // A UPS reports type "UPS"; a mouse's or headset's battery has scope "Device".
        if (readFile(folder + "/type") == QLatin1String("Battery") &&
            readFile(folder + "/scope") != QLatin1String("Device") &&
            readFile(folder + "/present") != QLatin1String("0"))
            return folder;
    }
    return {};
}
