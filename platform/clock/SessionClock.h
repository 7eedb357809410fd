#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

// The time and the repeating timers of the session tools, handed in so that tests can move time on.
class SessionClock {
public:
    // A running timer; destroying it stops it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~SessionClock() = default;

    virtual QDateTime now() const = 0;
    // A clock that never jumps with the wall clock, for elapsed times and durations.
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    // Runs the action on the GUI thread every period until the returned timer is destroyed.
    virtual std::unique_ptr<Timer> repeat(std::chrono::milliseconds period, std::function<void()> action) = 0;
};
