#include "platform/battery-helper/DBusBatteryHelper.h"

#include "BatteryHelperProxy.h"
#include "core/FileLog.h"
#include "shared/BatteryHelperInfo.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {

// Status reads happen on the GUI thread when a page is drawn; never let the bus stall it long.
constexpr int kStatusTimeoutMs = 2000;

QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DBusBatteryHelper::DBusBatteryHelper(const QDBusConnection& bus, Logger log, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_log(log ? std::move(log) : [](const QString& message) { systemLog("BatteryHelper", message); }) {}

DBusBatteryHelper::~DBusBatteryHelper() = default;

BatteryHelper::Status DBusBatteryHelper::status() const {
    const QString name = QString::fromLatin1(BatteryHelperInfo::busName);
    const QDBusMessage owned = askBus("NameHasOwner", {name});
    if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool())
        return Status::enabled;
    const QDBusMessage activatable = askBus("ListActivatableNames", {});
    if (activatable.type() == QDBusMessage::ReplyMessage &&
        activatable.arguments().value(0).toStringList().contains(name))
        return Status::enabled;
    return Status::notFound;
}

QDBusMessage DBusBatteryHelper::askBus(const QString& method, const QList<QVariant>& arguments) const {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", method);
    call.setArguments(arguments);
    return m_bus.call(call, QDBus::Block, kStatusTimeoutMs);
}

bool DBusBatteryHelper::registerHelper() {
    if (status() == Status::enabled)
        return true;
    log(QStringLiteral("Helper registration failed: %1")
            .arg(QStringLiteral("%1 is not installed on the system bus").arg(BatteryHelperInfo::busName)));
    return false;
}

void DBusBatteryHelper::openLoginItems() {
    log(QStringLiteral("No login items to open: the system bus starts the helper on demand"));
}

void DBusBatteryHelper::apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand) {
    if (status() != Status::enabled)
        registerHelper();
    const QString sent = QStringLiteral("apply(limit:%1 dischargeTo:%2 heat:%3 band:%4)")
                             .arg(limit)
                             .arg(dischargeTo)
                             .arg(heatLimitC)
                             .arg(sailingBand);
    QPointer<DBusBatteryHelper> self(this);
    whenFinished(proxy().Apply(limit, dischargeTo, heatLimitC, sailingBand),
                 [self, sent](QDBusPendingCallWatcher& call) {
                     const QDBusPendingReply<bool> reply = call;
                     if (self && !reply.isError())
                         self->log(sent + " -> " + text(reply.value()));
                 });
}

void DBusBatteryHelper::clearAll() {
    if (status() != Status::enabled)
        return;
    QPointer<DBusBatteryHelper> self(this);
    whenFinished(proxy().ClearAll(), [self](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<bool> reply = call;
        if (self && !reply.isError())
            self->log("clearAll -> " + text(reply.value()));
    });
}

void DBusBatteryHelper::setDisableSleep(bool disable, std::function<void(bool)> completion) {
    if (status() != Status::enabled && !registerHelper()) {
        if (completion)
            completion(false);
        return;
    }
    QPointer<DBusBatteryHelper> self(this);
    whenFinished(
        proxy().SetDisableSleep(disable), [self, disable, completion](QDBusPendingCallWatcher& call) {
            const QDBusPendingReply<bool> reply = call;
            const bool confirmed = !reply.isError() && reply.value();
            if (self && !reply.isError())
                self->log(QStringLiteral("setDisableSleep(%1) -> %2").arg(text(disable), text(confirmed)));
            if (completion)
                completion(confirmed);
        });
}

BatteryHelperProxy& DBusBatteryHelper::proxy() {
    if (!m_proxy)
        m_proxy =
            std::make_unique<BatteryHelperProxy>(QString::fromLatin1(BatteryHelperInfo::busName),
                                                 QString::fromLatin1(BatteryHelperInfo::objectPath), m_bus);
    return *m_proxy;
}

void DBusBatteryHelper::whenFinished(const QDBusPendingCall& call,
                                     std::function<void(QDBusPendingCallWatcher&)> done) {
    // Unparented, so a reply that outlives the client still completes; errors are logged here once.
    auto* watcher = new QDBusPendingCallWatcher(call);
    QPointer<DBusBatteryHelper> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                if (self && finished->isError())
                    self->log("XPC error: " + finished->error().message());
                done(*finished);
                finished->deleteLater();
            });
}

void DBusBatteryHelper::log(const QString& message) const {
    m_log(message);
}
