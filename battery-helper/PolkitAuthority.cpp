/*
 * Sends polkit's CheckAuthorization as an asynchronous D-Bus call and turns the reply into one of
 * three decisions. check() builds the arguments and returns at once; a watcher owned by this
 * object later passes the reply through decisionIn() to the callback. Destroying the object first
 * destroys the watcher too, and the callback then does not run.
 */
#include "battery-helper/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace {

// Without interaction: the actions are allowed to active sessions outright and refused elsewhere.
constexpr uint kNoInteraction = 0;

// Builds the pair of kind and details that polkit expects as a D-Bus structure; with this kind,
// polkit itself finds the process behind the name.
QDBusArgument subjectFor(const QString& uniqueBusName) {
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name") << QVariantMap{{QStringLiteral("name"), uniqueBusName}};
    subject.endStructure();
    return subject;
}

// The map is empty but must still be written with its type, because the call's signature has to
// match.
QDBusArgument noDetails() {
    QDBusArgument details;
    details << QMap<QString, QString>();
    return details;
}

// polkit's own errors are its answer; anything else (no polkit, no answer in time) is none.
PolkitAuthority::Decision decisionIn(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName().startsWith(QStringLiteral("org.freedesktop.PolicyKit1."))
                   ? PolkitAuthority::Decision::refused
                   : PolkitAuthority::Decision::unanswered;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return PolkitAuthority::Decision::unanswered;
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    // A challenge means that authentication might have granted the action. No interaction was
    // asked for, so authorized false with challenge true is still refused.
    return authorized ? PolkitAuthority::Decision::allowed : PolkitAuthority::Decision::refused;
}

} // namespace

PolkitAuthority::PolkitAuthority(const QDBusConnection& bus, std::chrono::milliseconds timeout,
                                 QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_timeout(timeout) {}

void PolkitAuthority::check(const QString& uniqueBusName, const QString& actionId,
                            std::function<void(Decision)> decided) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                       "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    call << QVariant::fromValue(subjectFor(uniqueBusName)) << actionId << QVariant::fromValue(noDetails())
         << kNoInteraction << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call, static_cast<int>(m_timeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [decided = std::move(decided)](QDBusPendingCallWatcher* finished) {
                decided(decisionIn(finished->reply()));
                // The watcher is the sender of the signal being handled, so it is deleted only
                // once control is back in the event loop.
                finished->deleteLater();
            });
}
