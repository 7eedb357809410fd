#include "app/AppState.h"
#include "app/CommandLine.h"
#include "app/LinuxPorts.h"
#include "app/SessionEnd.h"
#include "app/SingleInstance.h"
#include "core/FileLog.h"
#include "core/TerminationSignals.h"
#include "platform/media/ReservationRecord.h"
#include "shell/PanelController.h"
#include "shell/Preview.h"
#include "shell/PreviewWindow.h"

#include <QApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Why a launch that found another instance running ends with a failure.
QString alreadyRunningText(const QString& action, const QString& refusal) {
    if (action.isEmpty())
        return QStringLiteral("Quinble is already running\n");
    const QString why =
        refusal.isEmpty() ? QStringLiteral("it cannot be reached without a session bus") : refusal;
    return QStringLiteral("Quinble is already running and did not run “%1”: %2\n").arg(action, why);
}

// In a Wayland session with XWayland the application is an X client: the desktop takes its copy to
// the clipboard with no window in front (a Wayland client's copy counts only while it has the
// keyboard, which a key-bound capture with the window closed does not have), and the panel and the
// notch can be placed. A platform the user chose stands; without XWayland, Wayland itself.
void preferXWayland() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

// Why Qt would find no display to open (it ends the process then), or none: a platform or display of
// the user's own choice, or a Wayland display, is left to Qt.
std::optional<QString> missingDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* qtOption : {"-platform", "--platform", "-display", "--display"})
            if (std::strcmp(argv[i], qtOption) == 0)
                return std::nullopt;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.contains("xcb"))
        return std::nullopt;
    const bool waylandAllowed = platform.isEmpty() || platform.contains("wayland");
    if (waylandAllowed && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool opened = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (opened)
        return std::nullopt;
    return QStringLiteral("cannot open the display “%1”").arg(QString::fromLocal8Bit(display));
}

// The exit code of a launch that found another instance running (having asked it to show itself or run
// the action), or none for the first.
std::optional<int> exitForRunning(const SingleInstance& instance, SingleInstance::Claim claim,
                                  const QString& action) {
    switch (claim) {
    case SingleInstance::Claim::activatedRunning:
        if (action.isEmpty())
            std::fputs("Quinble is already running; asked it to show its panel\n", stderr);
        return 0;
    case SingleInstance::Claim::running:
        std::fputs(qPrintable(alreadyRunningText(action, instance.refusal())), stderr);
        return 1;
    case SingleInstance::Claim::first:
        break;
    }
    return std::nullopt;
}

// A launch with no display to show on: a running instance (on the session bus) is still asked to run
// the action, or to show itself; else the launch fails with the reason.
int runWithoutDisplay(int argc, char** argv, const QString& missing) {
    const QCoreApplication application(argc, argv);
    const CommandLine command = CommandLine::read(QCoreApplication::arguments());
    if (command.exitCode)
        return *command.exitCode;
    const QString action = command.action.value_or(QString());
    SingleInstance instance;
    if (const std::optional<int> code =
            exitForRunning(instance, instance.askRunning(QDBusConnection::sessionBus(), action), action))
        return *code;
    const QString what =
        action.isEmpty() ? QStringLiteral("cannot start") : QStringLiteral("cannot run “%1”").arg(action);
    std::fputs(qPrintable(QStringLiteral("quinble: %1: %2\n").arg(what, missing)), stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // The help and the version need no display: they are answered before Qt opens one.
    if (CommandLine::printAnswerIfAsked(argc, argv))
        return 0;
    preferXWayland();
    if (const std::optional<QString> missing = missingDisplay(argc, argv))
        return runWithoutDisplay(argc, argv, *missing);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quinble");
    QApplication::setQuitOnLastWindowClosed(false);
    const CommandLine command = CommandLine::read(QApplication::arguments());
    if (command.exitCode)
        return *command.exitCode;
    const QString action = command.action.value_or(QString());
    // Before anything changes the system: a signal quits through the event loop, so aboutToQuit runs.
    TerminationSignals termination([] { QCoreApplication::quit(); });

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Before any key, file or stream is taken: a second instance would fight the first over them.
    SingleInstance instance;
    if (!previewEnabled(env)) {
        const SingleInstance::Claim claim =
            instance.claim(QDBusConnection::sessionBus(), SingleInstance::standardLockPath(), action);
        if (const std::optional<int> code = exitForRunning(instance, claim, action))
            return *code;
    }

    // The settings load with the adapters and may already have something to say.
    createLogFolder();
    // No export runs yet: whatever one left unfinished is a leftover.
    ReservationRecord::removeLeftovers(ReservationRecord::standardFolder());
    LinuxPorts linux;
    AppState state(linux.ports());
    if (const std::optional<QString> refusal = state.actionRefusal(action)) {
        std::fputs(qPrintable(QStringLiteral("quinble: cannot run “%1”: %2\n").arg(action, *refusal)),
                   stderr);
        return 1;
    }
    instance.setActionCheck([&state](const QString& name) { return state.actionRefusal(name); });
    restoreOnSessionEnd(app, state);
    PanelController panel(state);
    panel.start(!action.isEmpty());
    QObject::connect(&instance, &SingleInstance::activationRequested, &panel,
                     &PanelController::presentToLauncher);
    // Later: the request has returned to the event loop before the action runs.
    QObject::connect(&instance, &SingleInstance::actionRequested, &state,
                     [&state](const QString& name, const ApplicationInterface::ActionAnswer& answer) {
                         QTimer::singleShot(0, &state,
                                            [&state, name, answer] { state.runAction(name, answer); });
                     });
    // After the tools' first read of the system, so that a toggle starts from what is true.
    if (!action.isEmpty())
        QTimer::singleShot(state.ports().firstModuleReadDelay, &state,
                           [&state, action] { state.runAction(action); });

    if (previewEnabled(env)) {
        if (const auto route = previewRoute(env))
            state.setRoute(*route);
        schedulePreviewWindow(state);
    }
    return QApplication::exec();
}
