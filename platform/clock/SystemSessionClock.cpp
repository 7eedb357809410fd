/*
 * Gives the session tools the system's UTC wall clock, its steady clock and repeating Qt timers
 * whose life is tied to the returned object.
 */
#include "platform/clock/SystemSessionClock.h"

#include <QTimer>

namespace {

class QtTimer : public SessionClock::Timer {
public:
    QtTimer(std::chrono::milliseconds period, std::function<void()> action) {
        m_timer.setInterval(period);
        // No context object is needed: the timer is a member, so destroying the QtTimer ends the
        // connection and with it the calls to the action.
        QObject::connect(&m_timer, &QTimer::timeout, std::move(action));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

QDateTime SystemSessionClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

std::chrono::steady_clock::time_point SystemSessionClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

std::unique_ptr<SessionClock::Timer> SystemSessionClock::repeat(std::chrono::milliseconds period,
                                                                std::function<void()> action) {
    return std::make_unique<QtTimer>(period, std::move(action));
}
