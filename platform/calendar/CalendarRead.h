#pragma once

#include "platform/calendar/CalendarEvent.h"
#include "platform/calendar/CalendarLeftOut.h"

#include <QList>

// What one read of the calendars brought: the events, and the calendar files it left out, wholly or in
// part, in the order they were found.
struct CalendarRead {
    QList<CalendarEvent> events;
    QList<CalendarLeftOut> leftOut;
};
