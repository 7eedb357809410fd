#pragma once

#include <QString>

#include <optional>

// The charging controls of the system battery as the enforcement policy sees them: three keys that
// together decide whether the battery charges, pauses or discharges, and a charge-limit key for
// batteries that only offer an end threshold.
enum class ChargeKey {
    forceDischarge,      // 1: run from the battery although plugged in; 0: normal
    pauseCharging,       // 2: charging paused; 0: allowed
    pauseChargingMirror, // written right after pauseCharging, always with the same value
    chargeLimit,         // highest charge level in percent, 100 for normal charging
};

class ChargeController {
public:
    // Batteries that can pause charging run the enforcement policy; the others only take a limit.
    enum class Path { policy, threshold };

    virtual ~ChargeController() = default;

    // Finds the system battery again when the one known is gone or none was found (batteries are
    // re-enumerated and hot-swapped); true when there is one.
    virtual bool lookForBattery() = 0;
    // Decided when the battery is found.
    virtual Path path() const = 0;
    // Where a program without this one finds the battery: its sysfs folder, empty when there is none.
    virtual QString batteryFolder() const = 0;
    // Percent of full charge, none when unreadable.
    virtual std::optional<int> chargePercent() = 0;
    // Whole degrees Celsius, none when unreadable.
    virtual std::optional<int> temperatureC() = 0;
    // True when the value reached the battery (a policy key only once the battery reads back what it
    // was asked: firmware may refuse it).
    virtual bool write(ChargeKey key, int value) = 0;
};
