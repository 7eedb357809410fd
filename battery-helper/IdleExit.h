#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Ends a helper that has held nothing and served no request for a while: the bus starts it again on
// the next request. A helper that holds something stays until a request takes it away.
class IdleExit : public QObject {
    Q_OBJECT
public:
    IdleExit(std::chrono::milliseconds idle, std::function<bool()> holdsSomething, std::function<void()> exit,
             QObject* parent = nullptr);

    // A request came or ended: the idle time starts over.
    void touch();

private:
    void expired();

    QTimer m_timer;
    std::function<bool()> m_holdsSomething;
    std::function<void()> m_exit;
};
