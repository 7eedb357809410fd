#include "app/AppState.h"
#include "app/LinuxPorts.h"
#include "app/SessionEnd.h"
#include "core/TerminationSignals.h"
#include "shell/PanelController.h"
#include "shell/Preview.h"
#include "shell/PreviewWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quinble");
    QApplication::setQuitOnLastWindowClosed(false);
    // Before anything changes the system: a signal quits through the event loop, so aboutToQuit runs.
    TerminationSignals termination([] { QCoreApplication::quit(); });

    LinuxPorts linux;
    AppState state(linux.ports());
    restoreOnSessionEnd(app, state);
    PanelController panel(state);
    panel.start();

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (previewEnabled(env)) {
        if (const auto route = previewRoute(env))
            state.setRoute(*route);
        schedulePreviewWindow(state);
    }
    return QApplication::exec();
}
