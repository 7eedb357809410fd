/*
 * Sets the time since the previous call against the desktop's idle time to find input that left
 * the reported pointer where it was. Each call replaces the stored place and restarts the timer,
 * so the interval judged is the caller's own polling interval.
 */
#include "platform/x11/XWaylandPointerWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>

namespace {

constexpr int kIdleTimeTimeoutMs = 250;

bool underXWayland() {
    return qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>() &&
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// Milliseconds since the last input the desktop (mutter) saw, from any device.
std::optional<qint64> desktopIdleTime() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    // Blocks the calling thread for up to 250 ms; an error or a timeout gives no idle time.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kIdleTimeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qint64(reply.arguments().constFirst().toULongLong());
}

} // namespace

bool XWaylandPointerWatch::movedOutOfSight(QPoint pointer) {
    const bool stood = m_last == pointer;
    const qint64 elapsed = m_sinceLast.isValid() ? m_sinceLast.elapsed() : 0;
    m_last = pointer;
    m_sinceLast.start();
    if (!stood || !underXWayland())
        return false;
    const std::optional<qint64> idle = desktopIdleTime();
    // With 500 ms between calls, an idle time of 120 gives true and 800 gives false.
    return idle && *idle < elapsed;
}
