/*
 * Asks the desktop to keep the session from suspending, and from going idle when wanted. The
 * portal is tried first and the session manager only when the portal gives no usable handle, so a
 * Hold carries either a portal handle or a cookie, and uninhibit uses whichever is there to
 * address the right service. The calls block the calling thread, each for at most kCallTimeoutMs,
 * so an inhibit that both services leave unanswered takes up to six seconds.
 */
#include "platform/power/DesktopInhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <atomic>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionService = QStringLiteral("org.gnome.SessionManager");
const QString kSessionPath = QStringLiteral("/org/gnome/SessionManager");
const QString kApplicationId = QStringLiteral("Quinble");
constexpr int kCallTimeoutMs = 3000;

// The flags both services share.
constexpr quint32 kSuspend = 4;
constexpr quint32 kIdle = 8;

} // namespace

DesktopInhibitor::DesktopInhibitor(QDBusConnection sessionBus)
    : m_sessionBus(std::move(sessionBus)) {}

std::optional<DesktopInhibitor::Hold> DesktopInhibitor::inhibit(bool idle, const QString& reason) {
    // Suspend alone is 4; with idle the flags are 4 | 8 = 12.
    const quint32 flags = idle ? kSuspend | kIdle : kSuspend;
    if (const std::optional<QString> handle = inhibitThroughPortal(flags, reason))
        return Hold{*handle, std::nullopt};
    if (const std::optional<quint32> cookie = inhibitThroughSessionManager(flags, reason))
        return Hold{QString(), *cookie};
    return std::nullopt;
}

void DesktopInhibitor::uninhibit(const Hold& hold) {
    QDBusMessage call;
    // The handle is itself the object path of the portal's request, and closing that request ends
    // the inhibition. The session manager instead has one fixed object and tells holds apart by
    // cookie.
    if (!hold.portalHandle.isEmpty()) {
        call = QDBusMessage::createMethodCall(kPortalService, hold.portalHandle, kPortalRequest,
                                              QStringLiteral("Close"));
    } else if (hold.sessionCookie) {
        call = QDBusMessage::createMethodCall(kSessionService, kSessionPath, kSessionService,
                                              QStringLiteral("Uninhibit"));
        call.setArguments({*hold.sessionCookie});
    } else {
        // A hold with neither part has nothing to end, so no call is sent.
        return;
    }
    // The reply is not looked at: a hold whose service has gone or refuses is treated as released.
    m_sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
}

std::optional<QString> DesktopInhibitor::inhibitThroughPortal(quint32 flags, const QString& reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit,
                                                       QStringLiteral("Inhibit"));
    // The handle ends in the token, so it is unique across the process.
    static std::atomic<quint32> nextToken{1};
    const QVariantMap options{{QStringLiteral("reason"), reason},
                              {QStringLiteral("handle_token"), QStringLiteral("quinble%1").arg(nextToken++)}};
    // The portal takes the flags before the options, and the reason travels inside the options.
    // The flags must stay a quint32, because D-Bus matches arguments by type.
    call.setArguments({QString(), flags, options});
    const QDBusMessage reply = m_sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // A reply argument that is not an object path yields an empty one here, which counts as a
    // failure and lets the session manager be tried.
    const QString handle = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    return handle.isEmpty() ? std::nullopt : std::optional(handle);
}

std::optional<quint32> DesktopInhibitor::inhibitThroughSessionManager(quint32 flags, const QString& reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(kSessionService, kSessionPath, kSessionService,
                                                       QStringLiteral("Inhibit"));
    // Here the reason comes before the flags, unlike in the portal call. Both numbers have to be
    // unsigned 32-bit to match the method's signature.
    call.setArguments({kApplicationId, quint32(0), reason, flags});
    const QDBusMessage reply = m_sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // ok tells a real cookie of 0 from an argument that is not a number.
    const quint32 cookie = reply.arguments().constFirst().toUInt(&ok);
    return ok ? std::optional(cookie) : std::nullopt;
}
