/*
 * Keeps battery levels as one JSON object in the user settings, filed by address and by name, and
 * hands them back for devices that report none. remember() loads the stored entries, overwrites
 * those of devices that have a level and saves the lot; fill() loads them again and returns copies
 * of the devices it could complete. The setting is the only store, so nothing is held in memory
 * between calls. Ages come from the injected clock and are measured against the time written with
 * each entry.
 */
#include "tools/system/DeviceBatteryCache.h"

#include "core/UserDefaults.h"
#include "tools/system/DeviceScanner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Types are checked before anything is converted, because QJsonValue's converters return a default
// on a wrong type instead of failing. A percent of 55.0 passes and 55.5 rejects the entry; whether
// it lies within 0 to 100 is left to load().
std::optional<DeviceBatteryCache::Entry> decode(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue percent = object.value("percent");
    const QJsonValue address = object.value("address");
    if (!object.value("name").isString() || !percent.isDouble() ||
        percent.toDouble() != std::trunc(percent.toDouble()) || !object.value("charging").isBool() ||
        !object.value("kind").isString() || !object.value("updatedAt").isDouble() ||
        !(address.isUndefined() || address.isString()))
        return std::nullopt;
    DeviceBatteryCache::Entry entry;
    entry.name = object.value("name").toString();
    entry.percent = percent.toInt(-1); // beyond an int: out of range like any other
    entry.charging = object.value("charging").toBool();
    entry.kind = object.value("kind").toString();
    if (address.isString())
        entry.address = address.toString();
    entry.updatedAt = object.value("updatedAt").toDouble();
    return entry;
}

QJsonObject encode(const DeviceBatteryCache::Entry& entry) {
    QJsonObject object{{"name", entry.name},
                       {"percent", entry.percent},
                       {"charging", entry.charging},
                       {"kind", entry.kind},
                       {"updatedAt", entry.updatedAt}};
    // A missing address is left out, not written as null: decode() accepts an absent address or a
    // string, and a null would make load() give up the whole setting.
    if (entry.address)
        object.insert("address", *entry.address);
    return object;
}

} // namespace

DeviceBatteryCache::DeviceBatteryCache(UserDefaults& defaults, Clock now)
    : m_defaults(defaults)
    , m_now(std::move(now)) {}

// The address key comes first because fill() stops at the first key it finds. The list is empty
// for a device with neither a full address nor a usable name, and remember() skips such a device.
QStringList DeviceBatteryCache::keys(const BatteryDevice& device) {
    QStringList keys;
    if (const std::optional<QString> address = fullAddress(device))
        keys << QStringLiteral("addr-") + *address;
    const QString name = normalizedDeviceName(device.name);
    if (!name.isEmpty())
        keys << QStringLiteral("name-") + name;
    return keys;
}

DeviceBatteryCache::Entries DeviceBatteryCache::load() const {
    const std::optional<QByteArray> data = m_defaults.data(kKey);
    if (!data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return {};
    Entries entries;
    const double now = m_now();
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<Entry> entry = decode(it.value());
        // One bad entry makes the whole setting undecodable, as a strict decoder would have it.
        if (!entry)
            return {};
        // A level no device reports, or one seen at a time still to come (it would never expire), was
        // not written by this cache: it is no reading.
        if (entry->percent < 0 || entry->percent > 100 || entry->updatedAt > now)
            continue;
        entries.insert(it.key(), *entry);
    }
    return entries;
}

// Replaces the whole setting, so callers must pass every entry they want to keep. An entry aged
// exactly 2592000 seconds is still written.
void DeviceBatteryCache::save(const Entries& entries) const {
    const double now = m_now();
    QJsonObject object;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (now - it->updatedAt <= kMaxAgeSeconds)
            object.insert(it.key(), encode(*it));
    }
    m_defaults.setData(kKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void DeviceBatteryCache::remember(const QList<BatteryDevice>& devices) const {
    // Starting from the stored entries keeps the devices that are absent from this scan.
    Entries cache = load();
    const double now = m_now();
    bool stored = false;
    for (const BatteryDevice& device : devices) {
        const QStringList deviceKeys = keys(device);
        if (!device.percent || *device.percent < 0 || *device.percent > 100 || deviceKeys.isEmpty())
            continue;
        const Entry entry{
            device.name, *device.percent, device.charging, kindStoredName(device.kind), device.address, now};
        for (const QString& key : deviceKeys)
            cache.insert(key, entry);
        stored = true;
    }
    // Without a new level nothing is written, so expired entries can stay in the setting until a
    // later save.
    if (stored)
        save(cache);
}

QList<BatteryDevice> DeviceBatteryCache::fill(const QList<BatteryDevice>& devices) const {
    const Entries cache = load();
    const double now = m_now();
    QList<BatteryDevice> filled;
    for (const BatteryDevice& device : devices) {
        if (device.percent)
            continue;
        std::optional<Entry> entry;
        for (const QString& key : keys(device)) {
            if (cache.contains(key)) {
                entry = cache.value(key);
                break;
            }
        }
        // load() does not filter by age, so expiry is checked here. Only the first key found
        // counts: if its entry has expired, the next key is not tried.
        if (!entry || now - entry->updatedAt > kMaxAgeSeconds)
            continue;
        BatteryDevice copy = device;
        copy.percent = entry->percent;
        copy.charging = entry->charging;
        copy.detail = QStringLiteral("Last seen ") + DeviceScanner::relativeAge(entry->updatedAt, now);
        // A higher rank is a weaker source: rank 1 becomes 4, while rank 6 stays 6.
        copy.sourceRank = std::max(device.sourceRank, kCachedRank);
        filled.append(copy);
    }
    return filled;
}
