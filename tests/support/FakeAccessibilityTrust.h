#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

// Trust as the test sets it; counts the prompts and settings openings asked for.
class FakeAccessibilityTrust : public AccessibilityTrust {
public:
    bool isTrusted() const override { return trusted; }
    void requestTrust() override { ++prompts; }
    void openSettings() override { ++settingsOpened; }

    bool trusted = true;
    int prompts = 0;
    int settingsOpened = 0;
};
