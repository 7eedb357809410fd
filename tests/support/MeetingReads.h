#pragma once

#include "tools/sessions/MeetingsTool.h"

#include <QCoreApplication>

// Lets the meetings tool's calendar reads come back through the event loop, as they do between its
// ticks: once this returns, the tool shows what the calendars hold.
inline void waitForMeetingReads(MeetingsTool& tool) {
    QCoreApplication::processEvents(); // the first read waits for the event loop
    while (tool.isRefreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
