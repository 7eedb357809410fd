#pragma once

#include "platform/clock/SessionClock.h"

// The wall clock and Qt timers on the GUI thread.
class SystemSessionClock : public SessionClock {
public:
    QDateTime now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    std::unique_ptr<Timer> repeat(std::chrono::milliseconds period, std::function<void()> action) override;
};
