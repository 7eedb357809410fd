#pragma once

#include "platform/calendar/CalendarEvent.h"

#include <QList>
#include <QStringList>

// What one read of the calendars brought: the events, and the calendar files cut short because
// reading them whole would have cost more than their share of the read.
struct CalendarRead {
    QList<CalendarEvent> events;
    QStringList cut;
};
