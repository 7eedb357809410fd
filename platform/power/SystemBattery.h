#pragma once

#include <optional>

// The battery's wear, as far as the system reports it; a field it does not report stays 0.
struct BatteryHealth {
    int cycleCount = 0;
    // Present full-charge capacity against the design capacity, 0 to 100.
    int maxCapacityPercent = 0;
    // Degrees Celsius.
    double tempC = 0;

    bool operator==(const BatteryHealth&) const = default;
};

// One reading of this computer's own battery.
struct SystemBatteryReading {
    // Percent, rounded; none when the battery reports no usable level.
    std::optional<int> level;
    BatteryHealth health;

    bool operator==(const SystemBatteryReading&) const = default;
};

// This computer's own battery: never a UPS, never an accessory's battery. Whether it is on mains
// power is `AcPower`'s answer.
class SystemBattery {
public:
    virtual ~SystemBattery() = default;

    // Read afresh on every call; none when the computer has no battery.
    virtual std::optional<SystemBatteryReading> read() const = 0;
};
