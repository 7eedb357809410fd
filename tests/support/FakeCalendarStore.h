#pragma once

#include "platform/calendar/CalendarStore.h"

// A calendar held in memory: the test sets the access and the events; a request for access answers
// with `accessAfterRequest` once the test calls answerRequest(). With `readThrough` set, access and
// events come from that store instead (a real reader on the test's files).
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
    QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override {
        if (readThrough)
            return readThrough->events(from, to);
        QList<CalendarEvent> meeting;
        for (const CalendarEvent& event : all) {
            if (event.start < to && event.end > from)
                meeting.append(event);
        }
        return meeting;
    }

    CalendarAccess accessNow = CalendarAccess::fullAccess;
    CalendarStore* readThrough = nullptr;
    QList<CalendarEvent> all;
    int requests = 0;
    int settingsOpened = 0;

private:
    std::function<void(bool, std::optional<QString>)> m_pending;
};
