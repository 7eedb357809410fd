#pragma once

#include "platform/calendar/CalendarEvent.h"

#include <QByteArray>
#include <QColor>
#include <QSet>
#include <QString>

#include <libical/ical.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// What a read needs of one iCalendar file, taken out once. libical is given one event at a time, and only
// the properties read, so that time and memory follow what is read, not what the file holds: other
// properties are passed over (attendees only counted), and an event with more dates or rules than any
// calendar writes, or the events after the most read from one file, are left out and the file marked cut.
struct ParsedCalendarFile {
    // Events read from one file at most.
    static constexpr int kMaxEvents = 100000;
    // RDATE and EXDATE values, and RRULEs, of one event at most.
    static constexpr int kMaxDates = 100000;
    static constexpr int kMaxRules = 16;
    // Time zone lines of one file at most.
    static constexpr int kMaxZoneLines = 100000;

    // A recurring event's rules and dates.
    struct Series {
        icaltimetype start = icaltime_null_time(); // its zone is the file's or the system's
        std::vector<QByteArray> rules;             // RRULE values, as libical writes them
        std::vector<qint64> dates;                 // RDATE starts
        std::vector<qint64> excluded;              // EXDATE starts, sorted
    };

    struct Entry {
        CalendarEvent event; // start, end and occurrence are filled in per read
        qint64 startMsecs = 0;
        qint64 endMsecs = 0;
        std::optional<Series> series;
    };

    // `data` read as a calendar, with the events that ended before `keepFrom` left out (series are all
    // kept); none once `stop` is requested.
    static std::optional<ParsedCalendarFile> parse(const QByteArray& data, const QString& path,
                                                   qint64 keepFrom, const std::stop_token& stop);

    // The file's calendars, holding only their time zones, which series starts refer to.
    std::vector<ComponentPtr> zones;
    std::optional<QColor> color;
    std::vector<Entry> entries;
    QSet<QString> overridden; // occurrences replaced by a component of their own
    qint64 keptFrom = 0;
    bool nestedTooDeep = false;
    bool tooManyParts = false;
    bool linesCut = false;

    static QString overrideKey(const QString& uid, qint64 recurrenceMsecs);
    // A calendar colour as written: a colour name or "#RRGGBB", "#RRGGBBAA" with alpha last.
    static std::optional<QColor> parseColor(QString value);
};
