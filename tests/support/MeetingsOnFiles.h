#pragma once

#include "platform/calendar/IcsFolderCalendarStore.h"
#include "support/MeetingReads.h"
#include "support/TestPorts.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingsTool.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

inline QString icsTime(const QDateTime& time) {
    return time.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

// One event with a meeting link; `extra` holds more lines, each ending in CRLF.
inline QByteArray icsEvent(const QString& uid, const QString& title, const QDateTime& start, int minutes,
                           const QString& rule = {}, const QString& extra = {}) {
    return QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%2\r\nDTSTART:%3\r\nDURATION:PT%4M\r\n%5%6"
                          "LOCATION:https://zoom.us/j/%1\r\nEND:VEVENT\r\n")
        .arg(uid, title, icsTime(start))
        .arg(minutes)
        .arg(rule.isEmpty() ? QString() : "RRULE:" + rule + "\r\n", extra)
        .toUtf8();
}

inline QByteArray icsCalendar(const QByteArray& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// The meetings tool reading calendar files under a fresh data home as the application does, on the test's
// clock.
class MeetingsOnFiles : public ::testing::Test {
protected:
    QString calendar(const QString& name) const { return home.filePath("Quinble/Calendars/" + name); }
    void writeCalendar(const QString& name, const QByteArray& content) {
        QDir().mkpath(home.filePath("Quinble/Calendars"));
        QFile file(calendar(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QDateTime now() const { return ports.clock.now(); }

    MeetingsTool& tool() {
        if (!m_tool) {
            ports.calendar.readThrough = &files;
            m_tool = std::make_unique<MeetingsTool>(ports.ports());
            waitForMeetingReads(*m_tool);
            record();
        }
        return *m_tool;
    }
    // Second by second, each read back before the next second.
    void advance(std::chrono::seconds span) {
        for (auto left = span; left > std::chrono::seconds(0); left -= std::chrono::seconds(1)) {
            ports.clock.advance(std::chrono::seconds(1));
            waitForMeetingReads(tool());
            record();
        }
    }
    // Each alert that came on screen, a window of its own: its meeting, and when.
    struct Shown {
        MeetingEvent meeting;
        QDateTime at;
    };
    void record() {
        MeetingAlertView* window = tool().alertController().window();
        if (window && window != m_lastWindow)
            shown.push_back({window->meeting(), now()});
        m_lastWindow = window;
    }
    QString onScreen() {
        MeetingAlertView* window = tool().alertController().window();
        return window ? window->meeting().title : QString();
    }

    QTemporaryDir home;
    TestPorts ports;
    IcsFolderCalendarStore files{home.path(), ports.links};
    std::vector<Shown> shown;

private:
    std::unique_ptr<MeetingsTool> m_tool;
    // Null once the window is gone, so a new window at the same address is still a new alert.
    QPointer<MeetingAlertView> m_lastWindow;
};
