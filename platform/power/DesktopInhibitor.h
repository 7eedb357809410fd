#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

// The desktop's own hold against suspending (and going idle) on the session bus: through the
// desktop portal where it runs, else through GNOME's session manager. GNOME's power daemon
// suspends an idle session past the logind inhibitors of the session's own user, but not past
// these.
class DesktopInhibitor {
public:
    // One hold: the portal's request handle, or the session manager's cookie.
    struct Hold {
        QString portalHandle;
        std::optional<quint32> sessionCookie;
    };

    explicit DesktopInhibitor(QDBusConnection sessionBus);

    // Suspend, and idle too when asked; none when neither service takes it.
    std::optional<Hold> inhibit(bool idle, const QString& reason);
    void uninhibit(const Hold& hold);

private:
    std::optional<QString> inhibitThroughPortal(quint32 flags, const QString& reason);
    std::optional<quint32> inhibitThroughSessionManager(quint32 flags, const QString& reason);

    QDBusConnection m_sessionBus;
};
