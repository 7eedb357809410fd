#pragma once

#include "platform/power/AcPower.h"

class FakeAcPower : public AcPower {
public:
    bool connected() const override { return onMains; }

    bool onMains = true;
};
