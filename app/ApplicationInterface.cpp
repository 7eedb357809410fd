#include "app/ApplicationInterface.h"

#include "app/HotKeyActions.h"

#include <QDBusConnection>

namespace {

const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");

} // namespace

const QString ApplicationInterface::unknownActionError =
    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

void ApplicationInterface::Activate(const QVariantMap&) {
    emit activated();
}

void ApplicationInterface::Open(const QStringList&, const QVariantMap&) {
    sendErrorReply(kNotSupported, QStringLiteral("Quinble opens no files"));
}

void ApplicationInterface::ActivateAction(const QString& name, const QVariantList&, const QVariantMap&) {
    if (!HotKeyActions::exists(name)) {
        sendErrorReply(unknownActionError, QStringLiteral("Quinble has no action “%1”; its actions are: %2")
                                               .arg(name, HotKeyActions::names().join(QStringLiteral(", "))));
        return;
    }
    emit actionRequested(name);
}
