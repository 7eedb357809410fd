#pragma once

#include "platform/calendar/CalendarEvent.h"

#include <QList>
#include <QStringList>

// Reads the events of iCalendar files, keeping each file's parse until its size or modification
// time changes.
class CalendarFileReader {
public:
    virtual ~CalendarFileReader() = default;

    // Events of the files at `paths` whose span meets [from, to), occurrences of recurring events
    // expanded; files no longer listed are let go.
    virtual QList<CalendarEvent> events(const QStringList& paths, const QDateTime& from,
                                        const QDateTime& to) = 0;
};
