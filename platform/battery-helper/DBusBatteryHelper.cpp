/*
 * Carries charge and sleep requests to the battery helper over D-Bus and turns answers, errors and
 * bus signals into one status and one charge state. Availability comes from two questions to the
 * bus daemon, whose answers meet in learnStatus(). Charge requests go through the proxy and
 * whenFinished(), then to chargeAnswered() or clearAnswered(), which accept only the answer whose
 * number still equals m_chargeRequests. After an accepted apply, m_owner and m_sent let the owner
 * watcher and the helper's two signals decide whether that configuration still holds. Changes of
 * charge state pass through setCharge(), which emits synchronously, so members a listener may
 * touch are updated before it is called.
 */
#include "platform/battery-helper/DBusBatteryHelper.h"

#include "BatteryHelperProxy.h"
#include "core/FileLog.h"
#include "shared/BatteryHelperInfo.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>

#include <utility>

namespace {

// Bounds each question to the bus daemon, which answers at once unless it is stuck.
constexpr int kBusTimeoutMs = 3000;
// Longer than the helper waits for polkit, so that its own answer about polkit arrives first.
constexpr int kHelperTimeoutMs = 35000;

QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Addressed to the daemon's own name, so that asking about the helper does not activate it.
QDBusMessage busQuestion(const QString& method, const QList<QVariant>& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return call;
}

// Sorts a reply that did not confirm a request. A normal reply carrying false is "other", since
// the helper did answer; an AccessDenied error is notAuthorised; the helper's own unanswered error
// and D-Bus's three timeout errors all become unanswered.
BatteryHelper::Failure failureIn(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return BatteryHelper::Failure::other;
    const QString name = reply.errorName();
    if (name == QDBusError::errorString(QDBusError::AccessDenied))
        return BatteryHelper::Failure::notAuthorised;
    if (name == QLatin1String(BatteryHelperInfo::authorityUnansweredError) ||
        name == QDBusError::errorString(QDBusError::NoReply) ||
        name == QDBusError::errorString(QDBusError::Timeout) ||
        name == QDBusError::errorString(QDBusError::TimedOut))
        return BatteryHelper::Failure::unanswered;
    return BatteryHelper::Failure::other;
}

QDBusMessage ownerQuestion() {
    return busQuestion(QStringLiteral("NameHasOwner"), {QString::fromLatin1(BatteryHelperInfo::busName)});
}

QDBusMessage activatableQuestion() {
    return busQuestion(QStringLiteral("ListActivatableNames"));
}

// Why the bus can neither reach the helper nor start it; empty when it can.
QString absenceReason(const QDBusMessage& owner, const QDBusMessage& activatable) {
    // Both answers must be usable before either is read: with a failed activatable question, the
    // reason is that error even if the name has an owner. This check also guards the constFirst()
    // calls below, which need a non-empty argument list.
    for (const QDBusMessage& answer : {owner, activatable}) {
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return answer.errorMessage().isEmpty() ? QStringLiteral("the system bus does not answer")
                                                   : answer.errorMessage();
    }
    const QString name = QString::fromLatin1(BatteryHelperInfo::busName);
    // Either fact is enough: a helper started by hand has an owner without being activatable, and
    // an installed but idle one is activatable without an owner.
    if (owner.arguments().constFirst().toBool() ||
        activatable.arguments().constFirst().toStringList().contains(name))
        return {};
    return QStringLiteral("the system bus cannot start it");
}

} // namespace

// The watcher and both signals are subscribed before the first refreshStatus(), so a helper that
// starts while the questions are under way is still noticed by ownerChanged().
DBusBatteryHelper::DBusBatteryHelper(const QDBusConnection& bus, Logger log, QObject* parent)
    : BatteryHelper(parent)
    , m_bus(bus)
    , m_log(log ? std::move(log) : [](const QString& message) { systemLog("BatteryHelper", message); }) {
    const QString name = QString::fromLatin1(BatteryHelperInfo::busName);
    auto* watcher = new QDBusServiceWatcher(name, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                ownerChanged(oldOwner, newOwner);
            });
    // Only the name's owner is heard: the bus tells who sent a signal, nobody can speak for the helper.
    m_bus.connect(name, QString::fromLatin1(BatteryHelperInfo::objectPath),
                  QString::fromLatin1(BatteryHelperInfo::interfaceName),
                  QStringLiteral("ConfigurationChanged"), this,
                  SLOT(helperConfigured(QString, qlonglong, qlonglong, qlonglong, qlonglong, bool)));
    // The slots are found at run time by their signature text, so a changed parameter list in the
    // header must be repeated here; the compiler does not notice a mismatch.
    m_bus.connect(name, QString::fromLatin1(BatteryHelperInfo::objectPath),
                  QString::fromLatin1(BatteryHelperInfo::interfaceName), QStringLiteral("EnforcementFailed"),
                  this, SLOT(enforcementFailed(QString)));
    refreshStatus();
}

// Defined here because destroying the unique_ptr needs the complete BatteryHelperProxy, which the
// header only declares.
DBusBatteryHelper::~DBusBatteryHelper() = default;

// Only the bus daemon is asked, never the helper: asking the helper would start it.
void DBusBatteryHelper::refreshStatus() {
    // An answer already on its way may predate what prompted this refresh: ask once more after it.
    if (m_refreshing) {
        // A flag rather than a count: three refreshes asked for during one round lead to a single
        // further round.
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    ask(ownerQuestion(), [this](const QDBusMessage& owner) {
        ask(activatableQuestion(), [this, owner](const QDBusMessage& activatable) {
            // Reset before learnStatus(), whose statusChanged may make a listener call
            // refreshStatus(); that call then starts a round of its own.
            m_refreshing = false;
            learnStatus(owner, activatable);
            if (std::exchange(m_refreshAgain, false))
                refreshStatus();
        });
    });
}

void DBusBatteryHelper::ask(const QDBusMessage& question, std::function<void(const QDBusMessage&)> answered) {
    // The watcher is a child of this object and dies with it, so callbacks given to ask() may
    // capture a bare `this`. The timeout makes the call finish with an error if the daemon stays
    // silent, which keeps m_refreshing from staying set.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question, kBusTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                answered(finished->reply());
            });
}

void DBusBatteryHelper::learnStatus(const QDBusMessage& owner, const QDBusMessage& activatable) {
    const QString reason = absenceReason(owner, activatable);
    const bool present = reason.isEmpty();
    const Status status = present ? Status::enabled : Status::notFound;
    if (present) {
        // Forgetting the reason once the helper is present lets the same absence be logged again
        // if it returns later.
        m_loggedReason.clear();
    } else if (reason != m_loggedReason) {
        m_loggedReason = reason;
        log(QStringLiteral("%1 is not available: %2").arg(BatteryHelperInfo::busName, reason));
    }
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

bool DBusBatteryHelper::registerHelper() {
    if (m_status == Status::enabled)
        return true;
    // Blocks the calling thread for two questions of at most 3 s each, so up to about 6 s with a
    // stuck bus. statusChanged may be emitted before this returns.
    learnStatus(m_bus.call(ownerQuestion(), QDBus::Block, kBusTimeoutMs),
                m_bus.call(activatableQuestion(), QDBus::Block, kBusTimeoutMs));
    return m_status == Status::enabled;
}

void DBusBatteryHelper::openLoginItems() {
    log(QStringLiteral("No login items to open: the system bus starts the helper on demand"));
}

// The request is sent even if registerHelper() finds no helper; the failed call then comes back as
// an error and ends in notApplied like any other refusal.
void DBusBatteryHelper::apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand) {
    if (status() != Status::enabled)
        registerHelper();
    const QString sent = QStringLiteral("apply(limit:%1 dischargeTo:%2 heat:%3 band:%4)")
                             .arg(limit)
                             .arg(dischargeTo)
                             .arg(heatLimitC)
                             .arg(sailingBand);
    m_sent = Configuration{limit, dischargeTo, heatLimitC, sailingBand};
    // Numbers the request so that late answers can be told apart: if a drag sends limit 80 as
    // request 1 and 75 as request 2, the answer to 1 no longer matches the counter and is dropped.
    const quint64 request = ++m_chargeRequests;
    // A configuration in force stays so while its successor is on the way (a slider drag); why the
    // last one was not taken stays known while it is tried again.
    if (m_charge != Charge::applied)
        setCharge(Charge::sent, m_failure);
    QPointer<DBusBatteryHelper> self(this);
    whenFinished(proxy().Apply(limit, dischargeTo, heatLimitC, sailingBand),
                 [self, sent, request](QDBusPendingCallWatcher& call) {
                     const QDBusPendingReply<bool> reply = call;
                     if (!self)
                         return;
                     if (!reply.isError())
                         self->log(sent + " -> " + text(reply.value()));
                     self->chargeAnswered(request, reply.reply());
                 });
}

void DBusBatteryHelper::chargeAnswered(quint64 request, const QDBusMessage& reply) {
    if (request != m_chargeRequests)
        return;
    if (isTrue(reply)) {
        // Stored before setCharge() emits: a listener that calls clearAll() empties m_owner, and
        // assigning it afterwards would bring the old owner back.
        m_owner = reply.service();
        setCharge(Charge::applied);
    } else {
        m_owner.clear();
        setCharge(Charge::notApplied, failureIn(reply));
    }
}

// Clears share the counter with applies, so an apply sent after a clear makes the clear's answer
// stale. A clear that fails shows as notApplied, not as none.
void DBusBatteryHelper::clearAnswered(quint64 request, const QDBusMessage& reply) {
    if (request != m_chargeRequests)
        return;
    if (isTrue(reply))
        setCharge(Charge::none);
    else
        setCharge(Charge::notApplied, failureIn(reply));
}

bool DBusBatteryHelper::isTrue(const QDBusMessage& reply) {
    // An error or an empty reply counts as false, so only an explicit yes confirms a request.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toBool();
}

void DBusBatteryHelper::ownerChanged(const QString& oldOwner, const QString& newOwner) {
    // Covers a helper that was started without being activatable: its name gaining an owner is the
    // only hint that it can now be reached.
    if (!newOwner.isEmpty() && m_status != Status::enabled)
        refreshStatus();
    // With m_owner ":1.42", a change from ":1.42" to nothing is a loss, while one from nothing to
    // ":1.50" is not. The emptiness test matters because a first start has an empty old owner,
    // which would otherwise equal an empty m_owner.
    if (m_owner.isEmpty() || oldOwner != m_owner)
        return;
    m_owner.clear();
    // Set before configurationLost, so its listeners already read notApplied from charge().
    setCharge(Charge::notApplied, Failure::other);
    emit configurationLost();
}

void DBusBatteryHelper::helperConfigured(const QString& requester, qlonglong limit, qlonglong dischargeTo,
                                         qlonglong heatLimitC, qlonglong sailingBand, bool enforcing) {
    // Before the answer to this client's own request, another's came first and was overtaken.
    if (m_charge != Charge::applied || requester == m_bus.baseService())
        return;
    // Another client asking for the same values leaves this client's wish in force. With 80 sent,
    // an otherwise equal announcement of 80 changes nothing, while one of 70, or one that is not
    // enforcing, means replaced.
    if (enforcing && Configuration{limit, dischargeTo, heatLimitC, sailingBand} == m_sent)
        return;
    // The helper now works for someone else, so its later end must not be reported as this
    // client's loss.
    m_owner.clear();
    setCharge(Charge::replaced);
}

// The battery refused what the helper had taken of this client's: nothing enforces it now.
void DBusBatteryHelper::enforcementFailed(const QString& requester) {
    // Only a failure of this connection's own request counts, matched by its unique bus name.
    if (m_charge != Charge::applied || requester != m_bus.baseService())
        return;
    log(QStringLiteral("The battery refused the charge configuration in force: not applied any more"));
    m_owner.clear();
    setCharge(Charge::notApplied, Failure::other);
}

// Charge and failure are compared as a pair, so a new reason alone is announced too. Callers that
// leave out the failure reset it to none; apply() and clearAll() pass m_failure to keep it while a
// retry is under way.
void DBusBatteryHelper::setCharge(Charge charge, Failure failure) {
    if (charge == m_charge && failure == m_failure)
        return;
    m_charge = charge;
    m_failure = failure;
    emit chargeChanged();
}

void DBusBatteryHelper::clearAll() {
    // Counted even when no helper is available, so that the answer to an apply still under way
    // cannot set the state back to applied afterwards.
    const quint64 request = ++m_chargeRequests;
    // From here on the helper's end is no loss, since its configuration is being given up anyway.
    m_owner.clear();
    // Without a helper the bus can start, nothing can be held.
    if (status() != Status::enabled) {
        setCharge(Charge::none);
        return;
    }
    // Nothing held stays so while the clear is on its way; anything else waits for the answer.
    if (m_charge != Charge::none)
        setCharge(Charge::sent, m_failure);
    QPointer<DBusBatteryHelper> self(this);
    whenFinished(proxy().ClearAll(), [self, request](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<bool> reply = call;
        if (!self)
            return;
        if (!reply.isError())
            self->log("clearAll -> " + text(reply.value()));
        self->clearAnswered(request, reply.reply());
    });
}

void DBusBatteryHelper::releaseLeftover() {
    // The status starts as notFound and is learned in the background, so a call made before that
    // answer arrives does nothing.
    if (status() != Status::enabled)
        return;
    // Reads the counter without raising it: the question is no charge request and must not make a
    // pending answer stale.
    const quint64 request = m_chargeRequests;
    QPointer<DBusBatteryHelper> self(this);
    whenFinished(proxy().ChargeState(), [self, request](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<bool> reply = call;
        // A request of this launch since then decides on its own.
        if (!self || reply.isError() || request != self->m_chargeRequests)
            return;
        if (reply.value()) {
            self->log("The helper still holds a charge configuration of this user's: clearing it");
            self->clearAll();
        }
    });
}

// With no helper to reach, the completion runs before this returns; otherwise it runs later from
// the event loop, so callers must cope with both.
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
            // Outside the check of `self`, because the caller is owed its answer even when this
            // client has been destroyed meanwhile.
            if (completion)
                completion(confirmed);
        });
}

// Created at the first request and kept, so that the longer timeout holds for all calls made
// through it.
BatteryHelperProxy& DBusBatteryHelper::proxy() {
    if (!m_proxy) {
        m_proxy =
            std::make_unique<BatteryHelperProxy>(QString::fromLatin1(BatteryHelperInfo::busName),
                                                 QString::fromLatin1(BatteryHelperInfo::objectPath), m_bus);
        m_proxy->setTimeout(kHelperTimeoutMs);
    }
    return *m_proxy;
}

void DBusBatteryHelper::whenFinished(const QDBusPendingCall& call,
                                     std::function<void(QDBusPendingCallWatcher&)> done) {
    // Unparented, so a reply that outlives the client still completes; errors are logged here once.
    auto* watcher = new QDBusPendingCallWatcher(call);
    QPointer<DBusBatteryHelper> self(this);
    // The watcher itself is the context object; with `this` instead, destroying the client would
    // cut the connection and the completion would never run. Members are therefore reached only
    // through `self`.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                if (self && finished->isError()) {
                    self->logError(finished->error());
                    // The helper may be gone for good; the status says so once the bus does.
                    self->refreshStatus();
                } else if (self) {
                    // Any reply without an error counts, even false, so the same error is logged
                    // anew if it comes back after one.
                    self->m_loggedError.clear();
                }
                done(*finished);
                finished->deleteLater();
            });
}

// A request tried again and again (a refusal that never changes) logs its error once, until the
// answer changes.
void DBusBatteryHelper::logError(const QDBusError& error) {
    const QString line = "D-Bus error: " + error.message();
    if (line == m_loggedError)
        return;
    m_loggedError = line;
    log(line);
}

void DBusBatteryHelper::log(const QString& message) const {
    m_log(message);
}
