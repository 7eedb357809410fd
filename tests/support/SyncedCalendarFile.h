/*
 * Builds the text of a calendar file with one half-hour event, in the folded, CRLF-ended form of
 * iCalendar. The zone block comes before the event because the event's times name it by TZID.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

// Summer time runs from the last Sunday in March to the last Sunday in October, moving the offset
// between +0100 and +0200.
inline const QByteArray kBerlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nEND:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\n";

// One event as a calendar server's sync writes it, about 4 KB: the zone's definition, times in that zone,
// an organiser, attendees and a long description.
inline QByteArray syncedEvent(const QString& uid, const QString& title, const QDateTime& start,
                              const QString& rule = {}) {
    const QTimeZone berlin("Europe/Berlin");
    const auto local = [&berlin](const QDateTime& time) {
        // Gives wall-clock time without an offset: 12:00 UTC on 1 July 2025 becomes
        // 20250701T140000.
        return time.toTimeZone(berlin).toString("yyyyMMdd'T'HHmmss");
    };
    // The four values go in through one arg call, so a "%3" inside a title stays as written.
    QString text = QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:%2\r\n"
                                  "DTSTART;TZID=Europe/Berlin:%3\r\nDTEND;TZID=Europe/Berlin:%4\r\n")
                       .arg(uid, title, local(start), local(start.addSecs(1800)));
    if (!rule.isEmpty())
        text += "RRULE:" + rule + "\r\n";
    text += "ORGANIZER;CN=Organiser:mailto:organiser@example.com\r\n";
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN=Person "
                               "%1:mailto:person%1@example.com\r\n")
                    .arg(i);
    text += "DESCRIPTION:Agenda";
    // A line break and a space continue the description; the space and 74 letters make 75 bytes,
    // the iCalendar line limit.
    for (int line = 0; line < 28; ++line)
        text += "\r\n " + QString(74, QChar(u'a' + line % 26));
    text += "\r\nLOCATION:https://zoom.us/j/" + uid + "\r\nEND:VEVENT\r\n";
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//sync//EN\r\n" + kBerlinZone + text.toUtf8() +
           "END:VCALENDAR\r\n";
}
