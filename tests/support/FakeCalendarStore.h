#pragma once

#include "platform/calendar/CalendarStore.h"

#include <QMutex>
#include <QSemaphore>

#include <atomic>

// The test's events, set on the test's thread while the meetings tool may be reading them on its own.
class FakeCalendarEvents {
public:
    FakeCalendarEvents& operator=(QList<CalendarEvent> events) {
        const QMutexLocker lock(&m_mutex);
        m_events = std::move(events);
        return *this;
    }
    void append(const CalendarEvent& event) {
        const QMutexLocker lock(&m_mutex);
        m_events.append(event);
    }
    void clear() { *this = QList<CalendarEvent>(); }
    QList<CalendarEvent> list() const {
        const QMutexLocker lock(&m_mutex);
        return m_events;
    }

private:
    mutable QMutex m_mutex;
    QList<CalendarEvent> m_events;
};

// A calendar held in memory: the test sets the access and the events; a request for access answers
// with `accessAfterRequest` once the test calls answerRequest(). With `readThrough` set, access and
// events come from that store instead (a real reader on the test's files). Reads come from the meetings
// tool's worker thread.
class FakeCalendarStore : public CalendarStore {
public:
    CalendarAccess access() const override { return readThrough ? readThrough->access() : accessNow; }

    void requestFullAccess(std::function<void(bool, std::optional<QString>)> done) override {
        ++requests;
        m_pending = std::move(done);
    }

    void answerRequest(CalendarAccess after) {
        accessNow = after;
        if (auto done = std::exchange(m_pending, nullptr))
            done(after == CalendarAccess::fullAccess, std::nullopt);
    }

    bool openAccessSettings() override {
        ++settingsOpened;
        return true;
    }

    // Events meeting the span, in the order the test gave them.
    CalendarRead events(const QDateTime& from, const QDateTime& to, std::stop_token stop = {},
                        const CalendarReadProgress& progress = {}) override {
        ++reads;
        if (gate)
            gate->acquire();
        if (readThrough) {
            CalendarRead read = readThrough->events(from, to, std::move(stop),
                                                    partGate && progress ? gatedProgress(progress) : progress);
            ++finishedReads;
            return read;
        }
        CalendarRead meeting{{}, leftOut};
        for (const CalendarEvent& event : all.list()) {
            if (event.start < to && event.end > from)
                meeting.events.append(event);
        }
        return meeting;
    }

    CalendarAccess accessNow = CalendarAccess::fullAccess;
    CalendarStore* readThrough = nullptr;
    // When set, each read waits for one release of it (a slow calendar).
    QSemaphore* gate = nullptr;
    // When set, a read through waits for one release of it after each part it hands on (a read that goes
    // on as long as the test wants).
    QSemaphore* partGate = nullptr;
    std::atomic<int> reads = 0;
    // Reads through that have ended.
    std::atomic<int> finishedReads = 0;
    FakeCalendarEvents all;
    // The files each read says it left out; set before the read.
    QList<CalendarLeftOut> leftOut;
    int requests = 0;
    int settingsOpened = 0;

private:
    CalendarReadProgress gatedProgress(const CalendarReadProgress& progress) {
        return [this, progress](CalendarReadPart part) {
            progress(std::move(part));
            partGate->acquire();
        };
    }

    std::function<void(bool, std::optional<QString>)> m_pending;
};
