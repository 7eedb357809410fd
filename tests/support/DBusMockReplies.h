/*
 * Unpacks D-Bus replies that hold an array of structures into plain Qt lists. Fields must be read
 * in the order and with the types they have on the wire, even those not kept. A reply that is not
 * a normal one gives an empty list, so a failed call looks the same as one with no entries.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QVariantList>

// Readers for replies of the logind mock and of dbusmock's call log.
namespace DBusMockReplies {

struct Inhibitor {
    QString what, who, why, mode;
};

inline QList<Inhibitor> listInhibitors(const QDBusConnection& bus) {
    const QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "ListInhibitors");
    // Blocks for at most 5 seconds; a timeout comes back as an error message and so as an empty
    // list.
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, 5000);
    QList<Inhibitor> result;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return result;
    // The argument has to be const: QDBusArgument's const overloads of beginStructure and
    // endStructure read, while the others write.
    const auto array = reply.arguments().constFirst().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        Inhibitor inhibitor;
        quint32 uid = 0, pid = 0;
        array.beginStructure();
        array >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
        array.endStructure();
        result.append(inhibitor);
    }
    array.endArray();
    return result;
}

// The arguments of each logged call of one method of a plain dbusmock object.
inline QList<QVariantList> methodCalls(const QDBusMessage& getMethodCallsReply) {
    QList<QVariantList> result;
    if (getMethodCallsReply.type() != QDBusMessage::ReplyMessage)
        return result;
    const auto array = getMethodCallsReply.arguments().constFirst().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        // Comes first in each log entry, so it is read to reach the arguments and then dropped.
        qulonglong timestamp = 0;
        QVariantList arguments;
        array.beginStructure();
        array >> timestamp >> arguments;
        array.endStructure();
        result.append(arguments);
    }
    array.endArray();
    return result;
}

} // namespace DBusMockReplies
