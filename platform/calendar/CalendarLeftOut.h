#pragma once

#include <QString>

// A calendar file that a read left out, wholly or in part, and why.
struct CalendarLeftOut {
    enum class Reason {
        // Not read: the folders hold more calendar files than are read; `path` is the first left out, and
        // every file after it is left out too.
        tooManyFiles,
        // Not read: more folder levels below the calendars folder than are searched.
        tooDeep,
        // Not read: larger than a calendar file may be.
        tooLarge,
        // Not read: it could not be opened or read (its permissions, most likely). Tried again at each read.
        unreadable,
        // Not read: its components nest deeper than any calendar's.
        nestedTooDeep,
        // Cut: it holds more events, or an event more dates, than are read from one file; those are left out.
        tooManyParts,
        // Cut: rules in it repeat more often, or for longer, than any meeting; their repeats are left out.
        repeatsTooOften,
    };

    QString path;
    Reason reason = Reason::tooLarge;

    friend bool operator==(const CalendarLeftOut&, const CalendarLeftOut&) = default;
};
