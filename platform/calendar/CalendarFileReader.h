#pragma once

#include "platform/calendar/CalendarRead.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <stop_token>

// Reads the events of iCalendar files, keeping each file's parse until the file changes.
class CalendarFileReader {
public:
    virtual ~CalendarFileReader() = default;

    // Events of the files at `paths` whose span meets [from, to), occurrences of recurring events
    // expanded, and the files left out wholly or in part, in the order of `paths`; files no longer listed
    // are let go. Files that changed since they were last read, or were never read, are read first, the
    // latest changed first, and handed to `progress` part by part; those unchanged follow. Of the files
    // never read, those in `readFirst` come before all others, whatever their age, and are handed on as a
    // part of their own. Returns soon once `stop` is requested, with what it has.
    virtual CalendarRead events(const QStringList& paths, const QDateTime& from, const QDateTime& to,
                                std::stop_token stop, const CalendarReadProgress& progress,
                                const QSet<QString>& readFirst = {}) = 0;
    // The files read that hold meetings ahead, as of their last read: an event that has not ended, or a
    // series with an occurrence within a week and a day of the read.
    virtual QSet<QString> filesWithMeetingsAhead() const = 0;
};
