#include "platform/battery-helper/DBusBatteryHelper.h"

#include "BatteryHelperProxy.h"
#include "core/FileLog.h"
#include "shared/BatteryHelperInfo.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <utility>

namespace {

// Bounds the wait for the helper's answer: activation plus one trivial call.
constexpr int kVersionTimeoutMs = 3000;

QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DBusBatteryHelper::DBusBatteryHelper(const QDBusConnection& bus, Logger log, QObject* parent)
    : BatteryHelper(parent)
    , m_bus(bus)
    , m_log(log ? std::move(log) : [](const QString& message) { systemLog("BatteryHelper", message); }) {
    refreshStatus();
}

DBusBatteryHelper::~DBusBatteryHelper() = default;

QDBusMessage DBusBatteryHelper::versionCall() const {
    return QDBusMessage::createMethodCall(BatteryHelperInfo::busName, BatteryHelperInfo::objectPath,
                                          BatteryHelperInfo::interfaceName, QStringLiteral("HelperVersion"));
}

void DBusBatteryHelper::refreshStatus() {
    // An answer already on its way may predate what prompted this refresh: ask once more after it.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(versionCall(), kVersionTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        m_refreshing = false;
        learnStatus(finished->reply());
        if (std::exchange(m_refreshAgain, false))
            refreshStatus();
    });
}

void DBusBatteryHelper::learnStatus(const QDBusMessage& answer) {
    const bool answered = answer.type() == QDBusMessage::ReplyMessage;
    const Status status = answered ? Status::enabled : Status::notFound;
    if (answered) {
        m_loggedReason.clear();
    } else if (answer.errorMessage() != m_loggedReason) {
        m_loggedReason = answer.errorMessage();
        log(QStringLiteral("%1 does not answer: %2").arg(BatteryHelperInfo::busName, m_loggedReason));
    }
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

bool DBusBatteryHelper::registerHelper() {
    if (m_status == Status::enabled)
        return true;
    learnStatus(m_bus.call(versionCall(), QDBus::Block, kVersionTimeoutMs));
    return m_status == Status::enabled;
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
                if (self && finished->isError()) {
                    self->log("XPC error: " + finished->error().message());
                    // The helper may be gone for good; the status says so once the bus does.
                    self->refreshStatus();
                }
                done(*finished);
                finished->deleteLater();
            });
}

void DBusBatteryHelper::log(const QString& message) const {
    m_log(message);
}
