/*
 * Hands out timers that list themselves with the object that started them: each adds its pointer
 * when made and erases it when destroyed, so the caller's unique_ptr decides how long it counts as
 * running. That object must outlive its timers.
 */
#pragma once

#include "battery-helper/RepeatingTimers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Timers that tick only when the test says so; knows how many are running.
class FakeRepeatingTimers : public RepeatingTimers {
public:
    std::unique_ptr<RepeatingTimer> start(std::chrono::milliseconds interval,
                                          std::function<void()> tick) override {
        return std::make_unique<Timer>(*this, interval, std::move(tick));
    }

    int running() const { return static_cast<int>(m_timers.size()); }
    // The oldest running timer's interval, or zero when none runs.
    std::chrono::milliseconds interval() const {
        return m_timers.empty() ? std::chrono::milliseconds{} : m_timers.front()->interval;
    }
    void tickAll() {
        // Walks a copy, since a tick that starts a timer changes m_timers; the new one waits for
        // the next call.
        for (Timer* timer : std::vector<Timer*>(m_timers))
            timer->tick();
    }

private:
    struct Timer : RepeatingTimer {
        Timer(FakeRepeatingTimers& owner, std::chrono::milliseconds every, std::function<void()> onTick)
            : owner(owner)
            , interval(every)
            , tick(std::move(onTick)) {
            owner.m_timers.push_back(this);
        }
        ~Timer() override { std::erase(owner.m_timers, this); }
        FakeRepeatingTimers& owner;
        std::chrono::milliseconds interval;
        std::function<void()> tick;
    };

    std::vector<Timer*> m_timers;
};
