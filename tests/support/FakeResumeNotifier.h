#pragma once

#include "platform/power/ResumeNotifier.h"

// Wakes the handler when the test calls wake().
class FakeResumeNotifier : public ResumeNotifier {
public:
    void setWakeHandler(std::function<void()> woke) override { handler = std::move(woke); }
    void wake() {
        if (handler)
            handler();
    }

    std::function<void()> handler;
};
