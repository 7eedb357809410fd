/*
 * Makes one desktop-portal call and delivers its later answer through a callback. A request object
 * works out its own path on the bus, subscribes to the Response signal there, and only then sends
 * the call. The signal, an error reply and the portal leaving the bus all lead to finish, where
 * the first to arrive gives the answer and the object deletes itself, so nobody else owns or
 * deletes it.
 */
#include "platform/portal/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <atomic>

namespace {

const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// The portal is usually running; when it must be started it still answers well within this.
constexpr int kProbeTimeoutMs = 2000;
constexpr uint kOther = 2;

// Tokens are unique in the process: several adapters share one connection.
QString nextToken() {
    static std::atomic<quint32> counter{0};
    return QStringLiteral("quinble_request%1").arg(++counter);
}

} // namespace

const QString PortalRequest::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalRequest::path = QStringLiteral("/org/freedesktop/portal/desktop");

bool PortalRequest::offers(const QDBusConnection& bus, const QString& interface) {
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // An error reply, such as for an unknown interface, and a timeout both count as not offered;
    // the version's value is not looked at.
    return bus.call(get, QDBus::Block, kProbeTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

PortalRequest::PortalRequest(const QDBusConnection& bus, QObject* context, Answer answer)
    : m_bus(bus)
    , m_context(context)
    , m_answer(std::move(answer)) {}

void PortalRequest::call(const QDBusConnection& bus, const QString& interface, const QString& method,
                         QList<QVariant> arguments, QVariantMap options, QObject* context, Answer answer) {
    auto* request = new PortalRequest(bus, context, std::move(answer));
    const QString token = nextToken();
    // Replaces a handle_token passed in by the caller, since the path below must be built from the
    // same token.
    options.insert(QStringLiteral("handle_token"), token);
    // The portal builds the path from the sender's unique name without its colon and with
    // underscores for dots: ":1.42" and the first token give ".../request/1_42/quinble_request1".
    QString sender = request->m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    request->m_requestPath = path + QStringLiteral("/request/") + sender + u'/' + token;
    request->m_bus.connect(service, request->m_requestPath, kRequest, QStringLiteral("Response"), request,
                           SLOT(onResponse(QDBusMessage)));
    auto* owner = new QDBusServiceWatcher(service, request->m_bus,
                                          QDBusServiceWatcher::WatchForUnregistration, request);
    connect(owner, &QDBusServiceWatcher::serviceUnregistered, request,
            [request] { request->finish(kOther, {}); });

    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    arguments << options;
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(request->m_bus.asyncCall(message), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* done) {
        // A reply without an error only says that the request was accepted; the object lives on
        // until Response arrives.
        if (done->isError())
            request->finish(kOther, {});
    });
}

void PortalRequest::onResponse(const QDBusMessage& response) {
    finish(response.arguments().value(0).toUInt(), qdbus_cast<QVariantMap>(response.arguments().value(1)));
}

void PortalRequest::finish(uint response, const QVariantMap& results) {
    // An empty m_answer marks a finished request: deletion is deferred, so another of the three
    // events can still come in.
    if (!m_answer)
        return;
    m_bus.disconnect(service, m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
    // Taken out of the member before it runs, so that an answer which spins the event loop cannot
    // be called a second time.
    const Answer answer = std::exchange(m_answer, nullptr);
    deleteLater();
    if (m_context)
        answer(response, results);
}
