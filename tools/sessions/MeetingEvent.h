#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

// One calendar meeting as the meetings page, the alert and the notch panel show it.
struct MeetingEvent {
    QString id;
    QString title;
    QDateTime start;
    QDateTime end;
    // The meeting link as written: host tests are case-sensitive and QUrl would lower-case the host.
    std::optional<QString> url;
    int attendees = 0;
    QColor calendarColor;
    // Where it was read (a calendar file) and its UID, which the occurrences of a series share; empty when
    // the calendar gives none.
    QString calendar;
    QString uid;

    // "2:00 – 2:30 PM" in the current locale and time zone.
    QString timeRange() const;
    // "now", "in 5 min", "in 1h 5m".
    QString startsIn(const QDateTime& now) const;
    // "Zoom", "Google Meet", "Teams", "Webex", "Video call" or "Calendar".
    QString service() const;

    friend bool operator==(const MeetingEvent&, const MeetingEvent&) = default;
};

// A time formatted with an ICU date pattern ("h:mm a") in the current locale and time zone.
QString formatClockTime(const QDateTime& time, const QString& pattern);
