#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

// Trust as the test sets it; counts the prompts asked for.
class FakeAccessibilityTrust : public AccessibilityTrust {
public:
    bool isTrusted() const override { return trusted; }
    void requestTrust() override { ++prompts; }

    bool trusted = true;
    int prompts = 0;
};
