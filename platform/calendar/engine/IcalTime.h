#pragma once

#include <QtGlobal>

#include <libical/ical.h>

// Moments of iCalendar times as milliseconds since the epoch, and back.

// The time of `property` in its zone: the calendar's own VTIMEZONE first, then the system's zone
// database; a time with neither stays floating and is read as local time.
icaltimetype zonedTime(icaltimetype time, icalproperty* property, icalcomponent* calendar);

qint64 timeToMsecs(const icaltimetype& time);

// The moment as a time of the same kind (date, zone or floating) as `like`. A zoned moment is given in
// UTC: asked for another zone, libical 3.0 returns that zone's wall time labelled as UTC.
icaltimetype timeFromMsecs(qint64 msecs, const icaltimetype& like);

// Whether an event from `start` to `end` meets [from, to); one without length meets it when it starts in it.
inline bool spanMeets(qint64 start, qint64 end, qint64 from, qint64 to) {
    return start < to && (end > from || (start == end && start >= from));
}
