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

#include <cstdio>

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

} // namespace

int main(int argc, char** argv) {
    // The help needs no display: it is answered before Qt opens one.
    if (CommandLine::printHelpIfAsked(argc, argv))
        return 0;
    preferXWayland();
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
        switch (instance.claim(QDBusConnection::sessionBus(), SingleInstance::standardLockPath(), action)) {
        case SingleInstance::Claim::first:
            break;
        case SingleInstance::Claim::activatedRunning:
            if (action.isEmpty())
                std::fputs("Quinble is already running; asked it to show its panel\n", stderr);
            return 0;
        case SingleInstance::Claim::running:
            std::fputs(qPrintable(alreadyRunningText(action, instance.refusal())), stderr);
            return 1;
        }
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
    QObject::connect(&instance, &SingleInstance::activationRequested, &panel, &PanelController::present);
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
