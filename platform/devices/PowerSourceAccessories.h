#pragma once

#include "platform/devices/BatteryDevice.h"
#include "platform/devices/NamesByAddress.h"

// Accessories that report a battery to the power-management service.
class PowerSourceAccessories {
public:
    virtual ~PowerSourceAccessories() = default;
    virtual QList<BatteryDevice> read(const NamesByAddress& names) = 0;
};
