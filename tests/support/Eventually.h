#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

// What a set-up step gives another process it waits on (the window manager): a machine with every
// core busy may take many seconds, only a fault this long.
inline constexpr std::chrono::seconds kSetUpGuard{60};

// Runs the event loop until the condition holds or the time is up; returns the condition. It sleeps
// between looks, so that the threads and processes it waits for get the cores.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}
