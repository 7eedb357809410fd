#include "battery-helper/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace {

// Without interaction: the actions are allowed to active sessions outright and refused elsewhere.
constexpr uint kNoInteraction = 0;
constexpr int kCheckTimeoutMs = 25000;

QDBusArgument subjectFor(const QString& uniqueBusName) {
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name") << QVariantMap{{QStringLiteral("name"), uniqueBusName}};
    subject.endStructure();
    return subject;
}

QDBusArgument noDetails() {
    QDBusArgument details;
    details << QMap<QString, QString>();
    return details;
}

bool isAuthorized(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    return authorized;
}

} // namespace

PolkitAuthority::PolkitAuthority(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus) {}

void PolkitAuthority::check(const QString& uniqueBusName, const QString& actionId,
                            std::function<void(bool)> decided) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                       "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    call << QVariant::fromValue(subjectFor(uniqueBusName)) << actionId << QVariant::fromValue(noDetails())
         << kNoInteraction << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCheckTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [decided = std::move(decided)](QDBusPendingCallWatcher* finished) {
                decided(isAuthorized(finished->reply()));
                finished->deleteLater();
            });
}
