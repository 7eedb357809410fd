#pragma once

#include "platform/devices/BatteryDevice.h"

// Batteries of the phones, tablets and watches paired with this computer.
class MobileDeviceBatteries {
public:
    virtual ~MobileDeviceBatteries() = default;
    virtual QList<BatteryDevice> read() = 0;
};
