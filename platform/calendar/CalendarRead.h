#pragma once

#include "platform/calendar/CalendarEvent.h"
#include "platform/calendar/CalendarLeftOut.h"

#include <QList>
#include <QStringList>

#include <functional>

// What one read of the calendars brought: the events, and the calendar files it left out, wholly or in
// part, in the order they were found.
struct CalendarRead {
    QList<CalendarEvent> events;
    QList<CalendarLeftOut> leftOut;
};

// Part of a read, handed on while the read goes on: all that `files` hold, each of them read whole.
struct CalendarReadPart {
    QStringList files;
    CalendarRead read;
};
// Called on the reading thread.
using CalendarReadProgress = std::function<void(CalendarReadPart)>;
