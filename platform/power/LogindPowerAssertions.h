#pragma once

#include "platform/power/PowerAssertions.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <map>
#include <optional>

// Power holds as systemd-logind inhibitors taken in block mode over the system bus, each released by
// closing its file descriptor. A display hold inhibits "idle" and also asks the desktop's screen
// saver on the session bus not to blank; a system hold inhibits "sleep".
class LogindPowerAssertions : public PowerAssertions {
public:
    LogindPowerAssertions(QDBusConnection systemBus, QDBusConnection sessionBus);
    ~LogindPowerAssertions() override;

    quint32 create(bool preventDisplaySleep, const QString& name) override;
    void release(quint32 id) override;

private:
    struct Hold {
        QDBusUnixFileDescriptor inhibitor;
        std::optional<quint32> screenSaverCookie;
    };

    std::optional<QDBusUnixFileDescriptor> inhibit(const QString& what, const QString& who);
    std::optional<quint32> inhibitScreenSaver(const QString& reason);
    void uninhibitScreenSaver(quint32 cookie);

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    std::map<quint32, Hold> m_holds;
    quint32 m_nextId = 1;
};
