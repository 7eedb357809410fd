#pragma once

#include "platform/power/ResumeNotifier.h"

#include <QDBusConnection>
#include <QObject>

// Listens to logind's PrepareForSleep on the system bus; its argument false means the system woke.
class LogindResumeNotifier : public QObject, public ResumeNotifier {
    Q_OBJECT
public:
    explicit LogindResumeNotifier(const QDBusConnection& systemBus, QObject* parent = nullptr);

    void setWakeHandler(std::function<void()> woke) override;

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    std::function<void()> m_woke;
};
