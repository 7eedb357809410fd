/*
 * Declares the QTimer-backed factory; the caller owns the returned timer and stops it by
 * destroying it.
 */
#pragma once

#include "battery-helper/RepeatingTimers.h"

// Repeating timers on QTimer.
class QtRepeatingTimers : public RepeatingTimers {
public:
    std::unique_ptr<RepeatingTimer> start(std::chrono::milliseconds interval,
                                          std::function<void()> tick) override;
};
