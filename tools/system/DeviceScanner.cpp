/*
 * Turns the readings of several device sources into one sorted list of accessories, plus this
 * computer's own battery. scan() collects the readings, merges them, probes for missing levels,
 * stores the levels found and fills the remaining gaps from the cache, merging again after each
 * addition. merge() decides which readings belong to one device and combine() settles their
 * fields, where a lower sourceRank means a better source. The order of readings matters
 * throughout, since the first one founds the entry that later ones are folded into.
 */
#include "tools/system/DeviceScanner.h"

#include "platform/devices/BleBatteryProbe.h"
#include "platform/devices/BluetoothBatteries.h"
#include "platform/devices/DeviceSources.h"
#include "platform/devices/LogitechBatteries.h"
#include "platform/devices/MobileDeviceBatteries.h"
#include "platform/devices/PowerSourceAccessories.h"
#include "platform/devices/RegistryBatteries.h"
#include "platform/power/AcPower.h"
#include "platform/power/SystemBattery.h"
#include "tools/system/DeviceBatteryCache.h"

#include <QSysInfo>

#include <algorithm>
#include <cmath>

namespace {

// Any address gives an address key here, without the fullAddress() test that sameByName() applies
// before it compares two addresses.
QString primaryKey(const BatteryDevice& device) {
    if (device.address)
        return QStringLiteral("addr-") + normalizedAddress(*device.address);
    return QStringLiteral("name-") + normalizedDeviceName(device.name);
}

QString nameKey(const BatteryDevice& device) {
    return QStringLiteral("name-") + normalizedDeviceName(device.name);
}

// Two readings are one device by name only when the names are equal and not empty, and their
// full addresses, where both have one, agree: two keyboards of one model are two devices.
bool sameByName(const BatteryDevice& a, const BatteryDevice& b) {
    const QString name = normalizedDeviceName(a.name);
    if (name.isEmpty() || name != normalizedDeviceName(b.name))
        return false;
    const std::optional<QString> first = fullAddress(a);
    const std::optional<QString> second = fullAddress(b);
    return !first || !second || *first == *second;
}

// Folds reading r into the existing entry e, whose id is kept. The level and the charging flag
// move together, so they come from the same reading. With e at 80% rank 2 and r at 75% rank 1 the
// result is 75% rank 1; at equal ranks e's 80% stays.
BatteryDevice combine(const BatteryDevice& e, const BatteryDevice& r) {
    BatteryDevice m = e;
    const bool takesLevel = !e.percent || (r.percent && r.sourceRank < e.sourceRank);
    if (takesLevel) {
        m.percent = r.percent;
        m.charging = r.charging;
        m.sourceRank = std::min(e.sourceRank, r.sourceRank);
    }
    if (e.kind == DeviceKind::generic)
        m.kind = r.kind;
    // The placeholder name yields to the other name whatever its length; otherwise the longer name
    // wins and a tie keeps the existing one.
    if (e.name == QLatin1String("Accessory") || e.name.size() < r.name.size())
        m.name = r.name;
    // The lower enumerator value wins, so reordering DevicePresence would change the result of a
    // merge.
    m.presence =
        static_cast<DevicePresence>(std::min(static_cast<int>(e.presence), static_cast<int>(r.presence)));
    // When both have a detail, r's replaces it unless r ranks worse than the merged entry: ranks 1
    // and 2 keep the old text, ranks 2 and 2 take the new one.
    if (!e.detail)
        m.detail = r.detail;
    else if (r.detail && m.sourceRank >= r.sourceRank)
        m.detail = r.detail;
    // A level from the cache must say how old it is.
    if (takesLevel && r.percent && r.sourceRank >= DeviceBatteryCache::kCachedRank && r.detail)
        m.detail = r.detail;
    if (!m.address)
        m.address = r.address;
    return m;
}

} // namespace

DeviceScanner::DeviceScanner(DeviceSources& sources, SystemBattery& battery, AcPower& acPower,
                             DeviceBatteryCache& cache)
    : m_sources(sources)
    , m_battery(battery)
    , m_acPower(acPower)
    , m_cache(cache) {}

DeviceScanResult DeviceScanner::scan() {
    const BluetoothReadings bluetooth = m_sources.bluetooth.read();
    // Names from the Bluetooth report are gathered first, so that the sources read next can look
    // up a name by address.
    NamesByAddress names;
    for (const BatteryDevice& device : bluetooth.report) {
        if (device.address)
            names.insert(normalizedAddress(device.address->toLower()), device.name);
    }
    // The first reading of a device founds its entry; at equal rank the earlier keeps its level.
    QList<BatteryDevice> readings = m_sources.powerSources.read(names);
    readings += m_sources.registry.read(names);
    const QList<BatteryDevice> logitech = m_sources.logitech.read(names);
    const QList<BatteryDevice> phones = m_sources.phones.read();
    readings += bluetooth.connected;
    readings += bluetooth.report;
    readings += logitech;
    readings += phones;
    QList<BatteryDevice> devices = merge(readings);

    // Devices still without a level are probed, except those of kind mac or generic, which stay in
    // the list as they are. The devices that have a level go along as a second list.
    QList<BatteryDevice> wanted;
    QList<BatteryDevice> levelled;
    for (const BatteryDevice& device : devices) {
        if (device.percent)
            levelled.append(device);
        else if (device.kind != DeviceKind::mac && device.kind != DeviceKind::generic)
            wanted.append(device);
    }
    if (!wanted.isEmpty())
        devices = merge(devices + m_sources.probe.probe(wanted, levelled, kProbeTimeoutMs));

    // Must run before fill(): a cached level remembered here would get a new time on every scan
    // and never expire.
    m_cache.remember(devices);
    devices = merge(devices + m_cache.fill(devices));
    return {readThisMac(), devices};
}

// A battery without a level counts as no battery. The charging flag follows the mains connection,
// so a full battery on mains also shows as charging.
std::optional<BatteryDevice> DeviceScanner::readThisMac() const {
    const std::optional<SystemBatteryReading> reading = m_battery.read();
    if (!reading || !reading->level)
        return std::nullopt;
    BatteryDevice mac;
    mac.id = QStringLiteral("this-mac");
    mac.name = QSysInfo::machineHostName();
    if (mac.name.isEmpty())
        mac.name = QStringLiteral("This computer");
    mac.percent = reading->level;
    mac.kind = DeviceKind::mac;
    mac.charging = m_acPower.connected();
    return mac;
}

QList<BatteryDevice> DeviceScanner::merge(const QList<BatteryDevice>& readings) {
    // Insertion order is the order a same-name search walks.
    QList<std::pair<QString, BatteryDevice>> table;
    const auto find = [&](const QString& key) {
        return std::find_if(table.begin(), table.end(),
                            [&](const auto& entry) { return entry.first == key; });
    };
    for (const BatteryDevice& r : readings) {
        const QString primary = primaryKey(r);
        const QString byName = nameKey(r);
        // A reading with neither address nor name has no key that could stand for one device.
        const bool keyed = r.address || !normalizedDeviceName(r.name).isEmpty();
        auto target = keyed ? find(primary) : table.end();
        // A reading whose key is unknown can still join an entry by name. If a reading with only a
        // name founded the entry, a later one with an address joins it, and the entry keeps its
        // name key.
        if (target == table.end())
            target = std::find_if(table.begin(), table.end(),
                                  [&](const auto& entry) { return sameByName(entry.second, r); });
        if (target == table.end()) {
            table.append({primary, r});
            continue;
        }
        target->second = combine(target->second, r);
        const QString targetKey = target->first;
        // Past this point the name search has matched an entry filed under neither of the
        // reading's own keys, so a separate entry may still exist under its name.
        if (targetKey == primary || targetKey == byName)
            continue;
        // The reading's name entry is the same device: fold it in before dropping it.
        const auto stale = find(byName);
        if (stale != table.end()) {
            // Erasing invalidates iterators into the table, so the entry is copied out first and
            // the target is looked up again by its saved key.
            const BatteryDevice folded = stale->second;
            table.erase(stale);
            const auto merged = find(targetKey);
            merged->second = combine(merged->second, folded);
        }
    }
    QList<BatteryDevice> devices;
    for (const auto& entry : table)
        devices.append(entry.second);
    sortDevices(devices);
    return devices;
}

// Both times are in seconds and units are rounded down: an age of 5400 gives "1h ago" and 200000
// gives "2d ago". A negative age reads "just now", and 30 days or more reads "recently".
QString DeviceScanner::relativeAge(double then, double now) {
    // Compared as a double: an age beyond the integers, or none at all, has no whole number.
    const double seconds = std::trunc(now - then);
    if (std::isnan(seconds))
        return QStringLiteral("recently");
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QString::number(qint64(seconds) / 60) + QStringLiteral("m ago");
    if (seconds < 86400)
        return QString::number(qint64(seconds) / 3600) + QStringLiteral("h ago");
    if (seconds < 2592000)
        return QString::number(qint64(seconds) / 86400) + QStringLiteral("d ago");
    return QStringLiteral("recently");
}
