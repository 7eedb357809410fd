/*
 * Runs a Python mock of the desktop portal as a detached process on the test's private bus.
 * start() launches it and returns once its bus name has an owner, order() then steers it through
 * blocking calls, and stop(), which the destructor also runs, ends it by the pid kept in between.
 */
#include "support/MockDesktopPortal.h"

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"

#include <QFile>
#include <QProcess>

MockDesktopPortal::~MockDesktopPortal() {
    stop();
}

bool MockDesktopPortal::start(Offers offers, QString* error) {
    QProcess portal;
    portal.setProgram("/usr/bin/python3");
    QStringList arguments = {QStringLiteral(QUINBLE_SOURCE_DIR "/tests/helpers/mock-desktop-portal.py")};
    if (offers == Offers::screenshotsOnly)
        arguments << "--without-global-shortcuts";
    portal.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    portal.setProcessEnvironment(env);
    portal.setStandardOutputFile(QProcess::nullDevice());
    portal.setStandardErrorFile(m_bus.tempPath("portal.log"));
    // A launch that never takes its name within ten seconds still leaves its pid in m_pid, so
    // stop() can end it.
    if (portal.startDetached(&m_pid) && m_bus.waitForName("org.freedesktop.portal.Desktop", 10000))
        return true;
    if (error) {
        QFile log(m_bus.tempPath("portal.log"));
        *error = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString("no log");
    }
    return false;
}

void MockDesktopPortal::stop() {
    stopProcess(m_pid);
    // Forgotten so that the destructor's stop() does not aim at a number the system may have
    // reused.
    m_pid = 0;
}

QDBusMessage MockDesktopPortal::order(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.quinble.Test.MockPortal", method);
    call.setArguments(arguments);
    return m_bus.connection().call(call, QDBus::Block, 5000);
}
