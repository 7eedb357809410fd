#include "app/ApplicationInterface.h"

#include <QDBusConnection>

namespace {

const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");

} // namespace

void ApplicationInterface::Activate(const QVariantMap&) {
    emit activated();
}

void ApplicationInterface::Open(const QStringList&, const QVariantMap&) {
    sendErrorReply(kNotSupported, QStringLiteral("Quinble opens no files"));
}

void ApplicationInterface::ActivateAction(const QString& name, const QVariantList&, const QVariantMap&) {
    sendErrorReply(kNotSupported, QStringLiteral("Quinble has no action %1").arg(name));
}
