#pragma once

// Whether the computer runs on mains power.
class AcPower {
public:
    virtual ~AcPower() = default;

    // True on mains power, and also when no power source is reported at all (a desktop).
    virtual bool connected() const = 0;
};
