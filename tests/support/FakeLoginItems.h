/*
 * Keeps the login setting in memory: an accepted change shows in the next status read, a refused
 * one is counted but changes nothing.
 */
#pragma once

#include "platform/login/LoginItems.h"

// Records every change request; refuses them when told to.
class FakeLoginItems : public LoginItems {
public:
    bool isEnabled() const override {
        ++statusReads;
        return enabled;
    }
    bool setEnabled(bool on) override {
        ++setCalls;
        if (refuse)
            return false;
        enabled = on;
        return true;
    }

    bool enabled = false;
    bool refuse = false;
    mutable int statusReads = 0;
    int setCalls = 0;
};
