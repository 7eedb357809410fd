#pragma once

#include "platform/devices/BatteryDevice.h"

// Asks Bluetooth LE for the levels the other sources lack, within `timeoutMs`; never connects,
// pairs or scans. A Bluetooth device that is one of `levelled` (the devices whose own sources gave
// a level) is never read for another.
class BleBatteryProbe {
public:
    virtual ~BleBatteryProbe() = default;
    virtual QList<BatteryDevice> probe(const QList<BatteryDevice>& wanted,
                                       const QList<BatteryDevice>& levelled, int timeoutMs) = 0;
};
