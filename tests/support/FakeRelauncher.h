#pragma once

#include "platform/relaunch/Relauncher.h"

// Starts nothing; reports what the test set and counts the quits asked for.
class FakeRelauncher : public Relauncher {
public:
    bool startNewInstance() override {
        ++starts;
        return startSucceeds;
    }
    void quit() override { ++quits; }

    bool startSucceeds = true;
    int starts = 0;
    int quits = 0;
};
