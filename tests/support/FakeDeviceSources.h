#pragma once

#include "platform/devices/BleBatteryProbe.h"
#include "platform/devices/BluetoothBatteries.h"
#include "platform/devices/DeviceSources.h"
#include "platform/devices/LogitechBatteries.h"
#include "platform/devices/MobileDeviceBatteries.h"
#include "platform/devices/PowerSourceAccessories.h"
#include "platform/devices/RegistryBatteries.h"

#include <QSemaphore>

#include <atomic>

// The device sources of a scan, answering what the test put in. A scan runs on a worker thread:
// the test reads what was recorded only after the scan's result arrived. With a gate, each read of
// the Bluetooth stack waits until the test releases it.
class FakeBluetoothBatteries : public BluetoothBatteries {
public:
    BluetoothReadings read() override {
        ++reads;
        if (gate)
            gate->acquire();
        return readings;
    }

    BluetoothReadings readings;
    QSemaphore* gate = nullptr;
    std::atomic<int> reads = 0;
};

class FakePowerSourceAccessories : public PowerSourceAccessories {
public:
    QList<BatteryDevice> read(const NamesByAddress& names) override {
        namesSeen = names;
        return devices;
    }

    QList<BatteryDevice> devices;
    NamesByAddress namesSeen;
};

class FakeRegistryBatteries : public RegistryBatteries {
public:
    QList<BatteryDevice> read(const NamesByAddress& names) override {
        namesSeen = names;
        return devices;
    }

    QList<BatteryDevice> devices;
    NamesByAddress namesSeen;
};

class FakeLogitechBatteries : public LogitechBatteries {
public:
    QList<BatteryDevice> read(const NamesByAddress& names) override {
        namesSeen = names;
        return devices;
    }

    QList<BatteryDevice> devices;
    NamesByAddress namesSeen;
};

class FakeMobileDeviceBatteries : public MobileDeviceBatteries {
public:
    QList<BatteryDevice> read() override { return devices; }

    QList<BatteryDevice> devices;
};

// Answers every wanted device named in `levels` with that level.
class FakeBleBatteryProbe : public BleBatteryProbe {
public:
    QList<BatteryDevice> probe(const QList<BatteryDevice>& wanted, const QList<BatteryDevice>& /*levelled*/,
                               int timeoutMs) override {
        asked.append(wanted);
        lastTimeoutMs = timeoutMs;
        QList<BatteryDevice> results;
        for (const BatteryDevice& device : wanted) {
            if (!levels.contains(device.name))
                continue;
            BatteryDevice reading = device;
            reading.id = "ble-" + normalizedDeviceName(device.name);
            reading.percent = levels.value(device.name);
            reading.sourceRank = 1;
            reading.detail.reset();
            reading.address.reset();
            results.append(reading);
        }
        return results;
    }

    QMap<QString, int> levels;
    QList<QList<BatteryDevice>> asked;
    int lastTimeoutMs = 0;
};
