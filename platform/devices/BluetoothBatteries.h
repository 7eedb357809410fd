#pragma once

#include "platform/devices/BatteryDevice.h"

#include <QList>

// The Bluetooth stack's own view, from one query: every paired or connected device (with its level
// where the stack has one), and the levels of the connected ones.
struct BluetoothReadings {
    QList<BatteryDevice> report;
    QList<BatteryDevice> connected;
};

class BluetoothBatteries {
public:
    virtual ~BluetoothBatteries() = default;
    // Empty when the Bluetooth service is absent.
    virtual BluetoothReadings read() = 0;
};
