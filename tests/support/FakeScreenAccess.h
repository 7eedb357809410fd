#pragma once

#include "platform/screen/ScreenAccess.h"

// Access as the test sets it; counts the requests.
class FakeScreenAccess : public ScreenAccess {
public:
    bool isGranted() const override { return granted; }
    void request() override { ++requests; }

    bool granted = true;
    int requests = 0;
};
