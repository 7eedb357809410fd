/*
 * Drives one transaction as a chain of asynchronous D-Bus calls: ask the daemon for a transaction
 * object, subscribe to its signals, call the method on it, then gather what the signals bring. A
 * timeout, a failed call and the Finished signal all end in finish(), which reports once and
 * schedules the deletion. The object has no parent and callers get no pointer to it, so a
 * completion must guard for itself whatever it captures.
 */
#include "platform/updates/PackageKitTransaction.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");
constexpr uint kExitSuccess = 1;

} // namespace

void PackageKitTransaction::run(const QDBusConnection& bus, const QString& method,
                                const QVariantList& arguments, std::chrono::milliseconds timeout,
                                Completion completion) {
    auto* transaction = new PackageKitTransaction(bus, method, arguments, std::move(completion));
    transaction->start(timeout);
}

PackageKitTransaction::PackageKitTransaction(const QDBusConnection& bus, const QString& method,
                                             const QVariantList& arguments, Completion completion)
    : m_bus(bus)
    , m_method(method)
    , m_arguments(arguments)
    , m_completion(std::move(completion)) {}

void PackageKitTransaction::start(std::chrono::milliseconds timeout) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish(false, QStringLiteral("PackageKit did not answer in time")); });
    // Started before the first call, so the one time limit covers the whole chain rather than each
    // step.
    m_timeout.start(timeout);
    const QDBusMessage create =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CreateTransaction"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(create), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PackageKitTransaction::onCreated);
}

void PackageKitTransaction::onCreated(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        finish(false, reply.error().message());
        return;
    }
    // Signals are taken only from the daemon that created the transaction.
    m_sender = reply.reply().service();
    m_path = reply.value().path();
    // Subscribing has to come before the method call, or signals sent early could be missed.
    subscribe(m_sender, true);
    QDBusMessage call = QDBusMessage::createMethodCall(m_sender, m_path, kTransaction, m_method);
    call.setArguments(m_arguments);
    auto* methodWatcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(methodWatcher, &QDBusPendingCallWatcher::finished, this, &PackageKitTransaction::onMethodReply);
}

void PackageKitTransaction::onMethodReply(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    // A successful reply does not end the transaction; the outcome arrives with the Finished
    // signal.
    if (watcher->isError())
        finish(false, watcher->error().message());
}

void PackageKitTransaction::subscribe(const QString& sender, bool on) {
    const auto toggle = [&](const char* name, const char* slot) {
        if (on)
            m_bus.connect(sender, m_path, kTransaction, QLatin1String(name), this, slot);
        else
            m_bus.disconnect(sender, m_path, kTransaction, QLatin1String(name), this, slot);
    };
    // QDBusConnection finds slots by these signature strings, so they must match the slot
    // declarations. Disconnecting must repeat the very arguments used to connect.
    toggle("Package", SLOT(onPackage(uint, QString, QString)));
    toggle("ErrorCode", SLOT(onErrorCode(uint, QString)));
    toggle("Finished", SLOT(onFinished(uint, uint)));
}

void PackageKitTransaction::onPackage(uint info, const QString& packageId, const QString& summary) {
    Q_UNUSED(info);
    Q_UNUSED(summary);
    m_result.packageIds.append(packageId);
}

void PackageKitTransaction::onErrorCode(uint code, const QString& details) {
    Q_UNUSED(code);
    // Only noted here, as Finished decides the outcome; a later error replaces an earlier one.
    m_result.error = details;
}

void PackageKitTransaction::onFinished(uint exitCode, uint runtime) {
    Q_UNUSED(runtime);
    const bool succeeded = exitCode == kExitSuccess;
    QString error = m_result.error;
    if (!succeeded && error.isEmpty())
        error = QStringLiteral("PackageKit could not complete the request");
    finish(succeeded, error);
}

void PackageKitTransaction::finish(bool succeeded, const QString& error) {
    // More than one ending can occur, such as an error reply followed by Finished. The first one
    // counts, so the completion runs only once.
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    // An empty sender means that creation never succeeded and nothing was subscribed.
    if (!m_sender.isEmpty())
        subscribe(m_sender, false);
    m_result.succeeded = succeeded;
    // An error noted along the way is dropped if the transaction succeeded in the end.
    m_result.error = succeeded ? QString() : error;
    m_completion(m_result);
    // Deferred because this runs inside a slot or the handler of the object's own timer, which
    // must return before the object goes.
    deleteLater();
}
