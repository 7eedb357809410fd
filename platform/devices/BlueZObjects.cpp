/*
 * Fetches BlueZ's whole object tree with one blocking D-Bus call and unpacks it into nested maps.
 */
#include "platform/devices/BlueZObjects.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

std::optional<BlueZObjects> readBlueZObjects(const QDBusConnection& bus, int timeoutMs) {
    // The static initialiser registers the types once, on the first call.
    static const bool registered = [] {
        qDBusRegisterMetaType<BlueZInterfaces>();
        qDBusRegisterMetaType<BlueZObjects>();
        return true;
    }();
    Q_UNUSED(registered);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // Errors and timeouts arrive as another message type; the second test keeps constFirst() off
    // an empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qdbus_cast<BlueZObjects>(reply.arguments().constFirst().value<QDBusArgument>());
}
