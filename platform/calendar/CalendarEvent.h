#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

// One event as a calendar gives it, or one occurrence of a recurring event. Texts are the calendar's
// own, unchecked.
struct CalendarEvent {
    QString uid;                         // empty when the calendar gives none
    std::optional<QDateTime> occurrence; // the original start (UTC) of one occurrence of a series
    QString calendar;                    // where the event was read (a file path)
    std::optional<QString> title;
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    bool cancelled = false;     // STATUS:CANCELLED: kept in the calendar, no longer held
    std::optional<QString> url; // as written
    std::optional<QString> location;
    std::optional<QString> notes;
    int attendees = 0;
    std::optional<QColor> calendarColor; // none when the event belongs to no calendar
};
