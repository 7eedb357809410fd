#pragma once

#include "platform/windows/WindowActivation.h"

// Takes no token: a window brought to the front gets the keyboard only if the display gives it anyway.
class FakeWindowActivation : public WindowActivation {
public:
    bool activate(QWindow&) override { return false; }
};
