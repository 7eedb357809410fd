#pragma once

#include <QByteArray>
#include <QString>

// A hostile calendar: 2,000 rules that repeat every second from 2 March 2026 08:00 UTC, each for ever
// in effect, and one plain meeting, "Bomb's own meeting", at 09:00.
inline QByteArray recurrenceBomb() {
    QByteArray bomb = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int rule = 0; rule < 2000; ++rule)
        bomb += QStringLiteral("BEGIN:VEVENT\r\nUID:bomb-%1\r\nSUMMARY:Bomb\r\nDTSTART:20260302T080000Z\r\n"
                               "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY;COUNT=999999999\r\nEND:VEVENT\r\n")
                    .arg(rule)
                    .toUtf8();
    return bomb + "BEGIN:VEVENT\r\nUID:own\r\nSUMMARY:Bomb's own meeting\r\nDTSTART:20260302T090000Z\r\n"
                  "DURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}
