#pragma once

#include "platform/calendar/CalendarAccess.h"
#include "platform/calendar/CalendarRead.h"

#include <QDateTime>

#include <functional>
#include <stop_token>

// The user's calendars, read only.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;

    // Read afresh on every call.
    virtual CalendarAccess access() const = 0;
    // Asks for full access; `done` runs later with the answer and an error text, if any.
    virtual void requestFullAccess(std::function<void(bool granted, std::optional<QString> error)> done) = 0;
    // Shows the user where access is given; false when nothing could be opened.
    virtual bool openAccessSettings() = 0;
    // Events whose span meets [from, to), occurrences of recurring events expanded. It reads files, so
    // it is called off the GUI thread, one call at a time; it returns soon once `stop` is requested. While
    // it reads, files changed since the last read first, `progress` is given what has been read so far.
    virtual CalendarRead events(const QDateTime& from, const QDateTime& to, std::stop_token stop = {},
                                const CalendarReadProgress& progress = {}) = 0;
};
