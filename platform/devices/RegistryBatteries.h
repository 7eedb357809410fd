#pragma once

#include "platform/devices/BatteryDevice.h"
#include "platform/devices/NamesByAddress.h"

// Accessory batteries the kernel lists among its power supplies.
class RegistryBatteries {
public:
    virtual ~RegistryBatteries() = default;
    virtual QList<BatteryDevice> read(const NamesByAddress& names) = 0;
};
