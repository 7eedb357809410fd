#pragma once

#include "platform/screen/ScreenAccess.h"

// Access as the test sets it; counts the requests and settings openings asked for.
class FakeScreenAccess : public ScreenAccess {
public:
    bool isGranted() const override { return granted; }
    void request() override { ++requests; }
    void openSettings() override { ++settingsOpened; }

    bool granted = true;
    int requests = 0;
    int settingsOpened = 0;
};
