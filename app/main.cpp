#include "app/AppState.h"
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

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quinble");
    QApplication::setQuitOnLastWindowClosed(false);
    // Before anything changes the system: a signal quits through the event loop, so aboutToQuit runs.
    TerminationSignals termination([] { QCoreApplication::quit(); });

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Before any key, file or stream is taken: a second instance would fight the first over them.
    SingleInstance instance;
    if (!previewEnabled(env)) {
        switch (instance.claim(QDBusConnection::sessionBus(), SingleInstance::standardLockPath())) {
        case SingleInstance::Claim::first:
            break;
        case SingleInstance::Claim::activatedRunning:
            std::fputs("Quinble is already running; asked it to show its panel\n", stderr);
            return 0;
        case SingleInstance::Claim::running:
            std::fputs("Quinble is already running\n", stderr);
            return 1;
        }
    }

    // The settings load with the adapters and may already have something to say.
    createLogFolder();
    // No export runs yet: whatever one left unfinished is a leftover.
    ReservationRecord::removeLeftovers(ReservationRecord::standardFolder());
    LinuxPorts linux;
    AppState state(linux.ports());
    restoreOnSessionEnd(app, state);
    PanelController panel(state);
    panel.start();
    QObject::connect(&instance, &SingleInstance::activationRequested, &panel, &PanelController::present);

    if (previewEnabled(env)) {
        if (const auto route = previewRoute(env))
            state.setRoute(*route);
        schedulePreviewWindow(state);
    }
    return QApplication::exec();
}
