#include "app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLockFile>
#include <QStandardPaths>

namespace {

const QString kService = QStringLiteral("org.quinble.Quinble");
const QString kPath = QStringLiteral("/org/quinble/Quinble");

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::standardLockPath() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/quinble.lock";
}

SingleInstance::Claim SingleInstance::claim(QDBusConnection bus, const QString& lockPath,
                                            const QString& action) {
    return bus.isConnected() ? claimName(bus, action) : claimLock(lockPath);
}

SingleInstance::Claim SingleInstance::claimName(QDBusConnection& bus, const QString& action) {
    // The object is there before the name, so a launch that sees the name can activate at once.
    auto* application = new ApplicationInterface(this);
    connect(application, &ApplicationInterface::activated, this, &SingleInstance::activationRequested);
    connect(application, &ApplicationInterface::actionRequested, this, &SingleInstance::actionRequested);
    bus.registerObject(kPath, application, QDBusConnection::ExportAllSlots);
    if (bus.registerService(kService)) {
        m_application = application;
        return Claim::first;
    }
    bus.unregisterObject(kPath);
    delete application;
    return ask(bus, action);
}

SingleInstance::Claim SingleInstance::askRunning(QDBusConnection bus, const QString& action) {
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService))
        return Claim::first;
    return ask(bus, action);
}

SingleInstance::Claim SingleInstance::ask(QDBusConnection& bus, const QString& action) {
    QDBusMessage request = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.Application"),
        action.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("ActivateAction"));
    if (!action.isEmpty())
        request << action << QVariantList();
    request << ApplicationInterface::platformData(QProcessEnvironment::systemEnvironment());
    const QDBusMessage reply = bus.call(request);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Claim::activatedRunning;
    m_refusal = reply.errorMessage();
    return Claim::running;
}

void SingleInstance::setActionCheck(ApplicationInterface::ActionCheck check) {
    if (m_application)
        m_application->setActionCheck(std::move(check));
}

SingleInstance::Claim SingleInstance::claimLock(const QString& lockPath) {
    m_lock = std::make_unique<QLockFile>(lockPath);
    // Held for the life of the process however long it runs; only a dead owner's lock is stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Claim::first;
    // A lock that cannot be made at all (no runtime folder) must not keep the application from running.
    return m_lock->error() == QLockFile::LockFailedError ? Claim::running : Claim::first;
}
