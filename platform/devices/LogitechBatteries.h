#pragma once

#include "platform/devices/BatteryDevice.h"
#include "platform/devices/NamesByAddress.h"

// Batteries of Logitech keyboards and mice asked over HID++, directly or through their receiver.
class LogitechBatteries {
public:
    virtual ~LogitechBatteries() = default;
    virtual QList<BatteryDevice> read(const NamesByAddress& names) = 0;
};
