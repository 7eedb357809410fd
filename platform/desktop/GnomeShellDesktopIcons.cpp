/*
 * Reads and flips the desktop-icons extension of GNOME Shell with blocking D-Bus calls on the
 * session bus. Reads and changes alike begin with a fresh query of the extension's description, so
 * no state is cached here. What a silent shell or a missing extension means is decided by each
 * caller of that query.
 */
#include "platform/desktop/GnomeShellDesktopIcons.h"

#include <QDBusArgument>
#include <QDBusMessage>

namespace {

constexpr int kCallTimeoutMs = 3000;
// The shell's extension state for "enabled".
constexpr double kEnabled = 1;

QDBusMessage extensionsCall(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell.Extensions"), method);
    call.setArguments({QString::fromLatin1(GnomeShellDesktopIcons::kExtension)});
    return call;
}

} // namespace

GnomeShellDesktopIcons::GnomeShellDesktopIcons(const QDBusConnection& sessionBus)
    : m_bus(sessionBus) {}

std::optional<QVariantMap> GnomeShellDesktopIcons::info() const {
    const QDBusMessage reply =
        m_bus.call(extensionsCall(QStringLiteral("GetExtensionInfo")), QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    // A map inside a reply arrives still marshalled as a QDBusArgument and has to be unpacked with
    // qdbus_cast; toMap() serves only a value that is already a plain map.
    if (first.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(first.value<QDBusArgument>());
    return first.toMap();
}

bool GnomeShellDesktopIcons::hidden() {
    const std::optional<QVariantMap> extension = info();
    if (!extension || extension->isEmpty())
        return false;
    // Any state but 1 counts as hidden, a missing one too, since it converts to 0.
    return extension->value(QStringLiteral("state")).toDouble() != kEnabled;
}

bool GnomeShellDesktopIcons::drawsIcons() {
    const std::optional<QVariantMap> extension = info();
    // No answer counts as drawing icons; only an empty description does not.
    return !extension || !extension->isEmpty();
}

bool GnomeShellDesktopIcons::setHidden(bool hidden) {
    const std::optional<QVariantMap> extension = info();
    if (!extension || extension->isEmpty())
        return false;
    const QDBusMessage reply = m_bus.call(
        extensionsCall(hidden ? QStringLiteral("DisableExtension") : QStringLiteral("EnableExtension")),
        QDBus::Block, kCallTimeoutMs);
    // A reply alone is not success: its first value must also be true.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toBool();
}
