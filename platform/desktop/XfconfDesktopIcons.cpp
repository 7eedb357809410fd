/*
 * Hides and shows Xfce's desktop icons by reading and writing one Xfconf property with blocking
 * session-bus calls. Hiding saves the current style in the user defaults before it writes 0, and
 * showing reads it back, so both halves of setHidden() rely on the same key. For example, style 1
 * is saved as 1, replaced by 0 and later written again as 1.
 */
#include "platform/desktop/XfconfDesktopIcons.h"

#include "core/UserDefaults.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

constexpr int kCallTimeoutMs = 3000;
constexpr int kNoIcons = 0;
// Xfce's own default: file and launcher icons.
constexpr int kFileIcons = 2;
const QString kSavedStyleKey = QStringLiteral("hideDesktop.xfceStyle");

QDBusMessage xfconfCall(const QString& method, const QList<QVariant>& extra = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"),
                                       QStringLiteral("org.xfce.Xfconf"), method);
    // The channel and the property come first in both calls; `extra` follows them, as the new
    // value does for SetProperty.
    call.setArguments(
        QList<QVariant>{QStringLiteral("xfce4-desktop"), QStringLiteral("/desktop-icons/style")} + extra);
    return call;
}

} // namespace

XfconfDesktopIcons::XfconfDesktopIcons(const QDBusConnection& sessionBus, UserDefaults& defaults)
    : m_bus(sessionBus)
    , m_defaults(defaults) {}

std::optional<int> XfconfDesktopIcons::style() const {
    const QDBusMessage reply =
        m_bus.call(xfconfCall(QStringLiteral("GetProperty")), QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // The value is wrapped in a D-Bus variant. Without `ok`, a value that is no number would pass
    // as 0 and read as hidden.
    const int value = reply.arguments().constFirst().value<QDBusVariant>().variant().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool XfconfDesktopIcons::hidden() {
    // An empty optional never equals 0, so an unanswered read counts as visible.
    return style() == kNoIcons;
}

bool XfconfDesktopIcons::setHidden(bool hidden) {
    if (hidden) {
        const std::optional<int> current = style();
        // Hiding twice must not overwrite the style to come back to with "none".
        if (current != kNoIcons)
            m_defaults.setInteger(kSavedStyleKey, current.value_or(kFileIcons));
        return setStyle(kNoIcons);
    }
    const qint64 saved = defaultsInt(m_defaults, kSavedStyleKey, kFileIcons);
    // A saved 0 would leave the icons hidden, so it gives way to the default style 2.
    return setStyle(saved == kNoIcons ? kFileIcons : static_cast<int>(saved));
}

bool XfconfDesktopIcons::setStyle(int style) {
    const QDBusMessage reply =
        m_bus.call(xfconfCall(QStringLiteral("SetProperty"), {QVariant::fromValue(QDBusVariant(style))}),
                   QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}
