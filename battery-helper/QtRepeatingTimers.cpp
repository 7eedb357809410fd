/*
 * Wraps a QTimer whose life is that of the returned object: start() connects the tick, starts the
 * timer and hands over ownership, and destroying the object ends the ticks.
 */
#include "battery-helper/QtRepeatingTimers.h"

#include <QTimer>

namespace {

class QtRepeatingTimer : public RepeatingTimer {
public:
    QtRepeatingTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start(interval);
    }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<RepeatingTimer> QtRepeatingTimers::start(std::chrono::milliseconds interval,
                                                         std::function<void()> tick) {
    return std::make_unique<QtRepeatingTimer>(interval, std::move(tick));
}
