#pragma once

#include "platform/devices/BatteryDevice.h"

#include <QList>

#include <optional>

class AcPower;
class DeviceBatteryCache;
class SystemBattery;
struct DeviceSources;

// One scan's result: this computer's own battery and the accessories in list order.
struct DeviceScanResult {
    std::optional<BatteryDevice> mac;
    QList<BatteryDevice> peripherals;
};

// Gathers the readings of every device source, merges those of one device, probes Bluetooth LE for
// missing levels, remembers fresh levels and fills gaps from the cache. Runs on a worker thread.
class DeviceScanner {
public:
    static constexpr int kProbeTimeoutMs = 2500;

    DeviceScanner(DeviceSources& sources, SystemBattery& battery, AcPower& acPower,
                  DeviceBatteryCache& cache);

    DeviceScanResult scan();
    // This computer's own battery; none without one.
    std::optional<BatteryDevice> readThisMac() const;

    // One device per group of readings that describe it, in list order.
    static QList<BatteryDevice> merge(const QList<BatteryDevice>& readings);
    // "just now", "5m ago", "3h ago", "2d ago" or "recently" (also for an age that is no number).
    static QString relativeAge(double then, double now);

private:
    DeviceSources& m_sources;
    SystemBattery& m_battery;
    AcPower& m_acPower;
    DeviceBatteryCache& m_cache;
};
