#pragma once

#include "platform/power/AcPower.h"

// Answers `onMains`, or asks a real adapter given in `forwardTo`.
class FakeAcPower : public AcPower {
public:
    bool connected() const override { return forwardTo ? forwardTo->connected() : onMains; }

    bool onMains = true;
    AcPower* forwardTo = nullptr;
};
