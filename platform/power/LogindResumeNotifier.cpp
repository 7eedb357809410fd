#include "platform/power/LogindResumeNotifier.h"

LogindResumeNotifier::LogindResumeNotifier(const QDBusConnection& systemBus, QObject* parent)
    : QObject(parent)
    , m_bus(systemBus) {
    // Only logind's own name may send it, so another client cannot fake a wake-up.
    m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
}

void LogindResumeNotifier::setWakeHandler(std::function<void()> woke) {
    m_woke = std::move(woke);
}

void LogindResumeNotifier::prepareForSleep(bool start) {
    if (!start && m_woke)
        m_woke();
}
