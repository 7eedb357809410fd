#pragma once

#include "platform/power/SystemBattery.h"

// Answers `reading` (none = no battery) and counts the reads.
class FakeSystemBattery : public SystemBattery {
public:
    std::optional<SystemBatteryReading> read() const override {
        ++reads;
        return reading;
    }

    std::optional<SystemBatteryReading> reading = SystemBatteryReading{80, {}};
    mutable int reads = 0;
};
