#pragma once

#include "platform/devices/BatteryDevice.h"

#include <QHash>
#include <QStringList>

#include <functional>

class UserDefaults;

// The last level seen of every device, kept for 30 days in one setting, so that a sleeping
// keyboard or earbuds in their case still show a level, marked with its age.
class DeviceBatteryCache {
public:
    struct Entry {
        QString name;
        int percent = 0;
        bool charging = false;
        QString kind;
        std::optional<QString> address;
        // Seconds since 1970.
        double updatedAt = 0;

        bool operator==(const Entry&) const = default;
    };
    using Entries = QHash<QString, Entry>;
    // Seconds since 1970.
    using Clock = std::function<double()>;

    static constexpr double kMaxAgeSeconds = 2592000; // 30 days
    // A cached level never outranks a live one.
    static constexpr int kCachedRank = 4;
    static inline const QString kKey = QStringLiteral("devices.batteryCache.v1");

    DeviceBatteryCache(UserDefaults& defaults, Clock now);

    // Empty when the setting is absent or does not decode; without the entries out of range.
    Entries load() const;
    // Drops entries older than 30 days before writing.
    void save(const Entries& entries) const;
    void remember(const QList<BatteryDevice>& devices) const;
    // Cached readings for the devices without a level.
    QList<BatteryDevice> fill(const QList<BatteryDevice>& devices) const;

    static QStringList keys(const BatteryDevice& device);

private:
    UserDefaults& m_defaults;
    Clock m_now;
};
