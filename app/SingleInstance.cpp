#include "app/SingleInstance.h"

#include "app/ApplicationInterface.h"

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

SingleInstance::Claim SingleInstance::claim(QDBusConnection bus, const QString& lockPath) {
    return bus.isConnected() ? claimName(bus) : claimLock(lockPath);
}

SingleInstance::Claim SingleInstance::claimName(QDBusConnection& bus) {
    // The object is there before the name, so a launch that sees the name can activate at once.
    auto* application = new ApplicationInterface(this);
    connect(application, &ApplicationInterface::activated, this, &SingleInstance::activationRequested);
    bus.registerObject(kPath, application, QDBusConnection::ExportAllSlots);
    if (bus.registerService(kService))
        return Claim::first;
    bus.unregisterObject(kPath);
    delete application;

    QDBusMessage activate = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap();
    const QDBusMessage reply = bus.call(activate);
    return reply.type() == QDBusMessage::ReplyMessage ? Claim::activatedRunning : Claim::running;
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
