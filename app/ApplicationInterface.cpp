/*
 * Turns D-Bus requests into signals for the application. A request's activation token goes into
 * the environment before the signal, so a window raised in response can use it. An action call
 * stays open after its method returns, until the receiver of actionRequested calls the answer it
 * was given; a request that fails a check gets an error at once and leaves the token alone.
 */
#include "app/ApplicationInterface.h"

#include "app/HotKeyActions.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString kActivationToken = QStringLiteral("activation-token");
const QString kStartupId = QStringLiteral("desktop-startup-id");

} // namespace

const QString ApplicationInterface::unknownActionError =
    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
// Copies kNotSupported, which is defined higher up in this file and is therefore initialised
// first.
const QString ApplicationInterface::refusedActionError = kNotSupported;

// XDG_ACTIVATION_TOKEN wins over DESKTOP_STARTUP_ID; with neither set, the map is empty.
QVariantMap ApplicationInterface::platformData(const QProcessEnvironment& launch) {
    QString token = launch.value(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (token.isEmpty())
        token = launch.value(QStringLiteral("DESKTOP_STARTUP_ID"));
    if (token.isEmpty())
        return {};
    return {{kActivationToken, token}, {kStartupId, token}};
}

void ApplicationInterface::keepActivationToken(const QVariantMap& platformData) {
    QString token = platformData.value(kActivationToken).toString();
    if (token.isEmpty())
        token = platformData.value(kStartupId).toString();
    // An empty token leaves the variable as it was.
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void ApplicationInterface::Activate(const QVariantMap& platformData) {
    keepActivationToken(platformData);
    emit activated();
}

void ApplicationInterface::Open(const QStringList&, const QVariantMap&) {
    sendErrorReply(kNotSupported, QStringLiteral("Quinble opens no files"));
}

void ApplicationInterface::ActivateAction(const QString& name, const QVariantList&,
                                          const QVariantMap& platformData) {
    if (!HotKeyActions::exists(name)) {
        sendErrorReply(unknownActionError, QStringLiteral("Quinble has no action “%1”; its actions are: %2")
                                               .arg(name, HotKeyActions::names().join(QStringLiteral(", "))));
        return;
    }
    // With no check installed, a known action is not refused here.
    if (const std::optional<QString> refusal = m_check ? m_check(name) : std::nullopt) {
        sendErrorReply(refusedActionError, *refusal);
        return;
    }
    keepActivationToken(platformData);
    // The caller hears how the action went once that is known, so a command can fail when it did.
    setDelayedReply(true);
    // The lambda copies the message and the connection because QDBusContext offers them only
    // during the call, and the answer may come later.
    emit actionRequested(name, [request = message(),
                                bus = connection()](std::optional<QString> refusal) mutable {
        bus.send(refusal ? request.createErrorReply(refusedActionError, *refusal) : request.createReply());
    });
}
