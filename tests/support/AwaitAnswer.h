#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <optional>

// Runs the event loop until an asynchronous operation answers on `context` (bounded; a hang fails
// the test's expectations instead of blocking the suite).
template <typename T>
std::optional<T> awaitAnswer(QObject& context,
                             const std::function<void(QObject*, std::function<void(T)>)>& start,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::optional<T> answer;
    start(&context, [&answer](T value) { answer = std::move(value); });
    const QDeadlineTimer deadline(limit);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return answer;
}

// The same for operations that answer nothing.
inline bool awaitDone(QObject& context, const std::function<void(QObject*, std::function<void()>)>& start,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    bool done = false;
    start(&context, [&done] { done = true; });
    const QDeadlineTimer deadline(limit);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done;
}
