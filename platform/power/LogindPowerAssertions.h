#pragma once

#include "platform/power/DesktopInhibitor.h"
#include "platform/power/PowerAssertions.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <map>
#include <optional>

// Power holds as systemd-logind inhibitors taken in block mode over the system bus, each released by
// closing its file descriptor, together with the desktop's own inhibitor on the session bus. A
// display hold inhibits "idle" and also asks the desktop's screen saver not to blank; a system hold
// inhibits "sleep". A hold stands when logind or the desktop took it.
class LogindPowerAssertions : public PowerAssertions {
public:
    LogindPowerAssertions(QDBusConnection systemBus, QDBusConnection sessionBus);
    ~LogindPowerAssertions() override;

    quint32 create(bool preventDisplaySleep, const QString& name) override;
    void release(quint32 id) override;

private:
    struct Hold {
        std::optional<QDBusUnixFileDescriptor> inhibitor;
        std::optional<DesktopInhibitor::Hold> desktop;
        std::optional<quint32> screenSaverCookie;
    };

    std::optional<QDBusUnixFileDescriptor> inhibit(const QString& what, const QString& who);
    std::optional<quint32> inhibitScreenSaver(const QString& reason);
    void uninhibitScreenSaver(quint32 cookie);

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    DesktopInhibitor m_desktop;
    std::map<quint32, Hold> m_holds;
    quint32 m_nextId = 1;
};
