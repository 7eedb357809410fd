#pragma once

#include "platform/devices/BatteryDevice.h"

// Asks Bluetooth LE for the levels the other sources lack, within `timeoutMs`; never connects,
// pairs or scans.
class BleBatteryProbe {
public:
    virtual ~BleBatteryProbe() = default;
    virtual QList<BatteryDevice> probe(const QList<BatteryDevice>& wanted, int timeoutMs) = 0;
};
