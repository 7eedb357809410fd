#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A running repeating timer; dropping it stops it.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
};

// Starts repeating timers on the calling thread's event loop.
class RepeatingTimers {
public:
    virtual ~RepeatingTimers() = default;
    virtual std::unique_ptr<RepeatingTimer> start(std::chrono::milliseconds interval,
                                                  std::function<void()> tick) = 0;
};
