#pragma once

#include "battery-helper/SleepBlocker.h"

// An in-memory sleep block; counts how often a block was really taken.
class FakeSleepBlocker : public SleepBlocker {
public:
    bool hold() override {
        if (refuse)
            return false;
        if (!held)
            ++blocksTaken;
        held = true;
        return true;
    }
    void release() override { held = false; }
    std::optional<bool> isHeld() override {
        if (unreadable)
            return std::nullopt;
        return held;
    }

    bool held = false;
    bool refuse = false;
    bool unreadable = false;
    int blocksTaken = 0;
};
