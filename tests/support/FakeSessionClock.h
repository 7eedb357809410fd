#pragma once

#include "platform/clock/SessionClock.h"

#include <algorithm>
#include <vector>

// A clock that stands still until the test advances it; timers fire at their due times on the way,
// in time order, as real ones would.
class FakeSessionClock : public SessionClock {
public:
    explicit FakeSessionClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC))
        : m_start(start)
        , m_now(std::move(start)) {}

    QDateTime now() const override { return m_now; }
    // Moves with the wall clock, from an arbitrary origin.
    std::chrono::steady_clock::time_point monotonicNow() const override {
        return m_origin + std::chrono::milliseconds(m_start.msecsTo(m_now));
    }

    std::unique_ptr<Timer> repeat(std::chrono::milliseconds period, std::function<void()> action) override {
        auto entry =
            std::make_shared<Entry>(Entry{period, m_now.addMSecs(period.count()), std::move(action)});
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // The wall clock is set (by the user or a time server); the monotonic clock and the timers,
    // which run on it, do not move.
    void setWallClock(const QDateTime& wall) {
        const qint64 shift = m_now.msecsTo(wall);
        m_start = m_start.addMSecs(shift);
        m_now = wall;
        for (const std::weak_ptr<Entry>& weak : m_entries)
            if (const std::shared_ptr<Entry> entry = weak.lock())
                entry->due = entry->due.addMSecs(shift);
    }

    void advance(std::chrono::milliseconds span) {
        const QDateTime target = m_now.addMSecs(span.count());
        for (;;) {
            std::erase_if(m_entries, [](const std::weak_ptr<Entry>& e) { return e.expired(); });
            std::shared_ptr<Entry> next;
            for (const std::weak_ptr<Entry>& weak : m_entries) {
                std::shared_ptr<Entry> entry = weak.lock();
                if (entry && entry->due <= target && (!next || entry->due < next->due))
                    next = entry;
            }
            if (!next)
                break;
            m_now = next->due;
            next->due = next->due.addMSecs(next->period.count());
            std::function<void()> action = next->action; // the action may stop its own timer
            action();
        }
        m_now = target;
    }

    // Timers still running with the given period.
    int running(std::chrono::milliseconds period) const {
        return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& weak) {
            const auto entry = weak.lock();
            return entry && entry->period == period;
        }));
    }

private:
    struct Entry {
        std::chrono::milliseconds period;
        QDateTime due;
        std::function<void()> action;
    };
    class Handle : public Timer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry)
            : m_entry(std::move(entry)) {}

    private:
        std::shared_ptr<Entry> m_entry;
    };

    const std::chrono::steady_clock::time_point m_origin =
        std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    QDateTime m_start;
    QDateTime m_now;
    std::vector<std::weak_ptr<Entry>> m_entries;
};
