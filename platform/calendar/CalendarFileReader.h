#pragma once

#include "platform/calendar/CalendarRead.h"

#include <QDateTime>
#include <QStringList>

#include <stop_token>

// Reads the events of iCalendar files, keeping each file's parse until the file changes.
class CalendarFileReader {
public:
    virtual ~CalendarFileReader() = default;

    // Events of the files at `paths` whose span meets [from, to), occurrences of recurring events
    // expanded, and the files left out wholly or in part, in the order of `paths`; files no longer listed
    // are let go. Files that changed since they were last read, or were never read, are read first, the
    // latest changed first, and handed to `progress` part by part; those unchanged follow. Returns soon
    // once `stop` is requested, with what it has.
    virtual CalendarRead events(const QStringList& paths, const QDateTime& from, const QDateTime& to,
                                std::stop_token stop, const CalendarReadProgress& progress) = 0;
};
