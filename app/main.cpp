#include "app/AppState.h"
#include "app/LinuxPorts.h"
#include "app/Preview.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quinble");
    QApplication::setQuitOnLastWindowClosed(false);

    LinuxPorts linux;
    AppState state(linux.ports());
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (previewEnabled(env)) {
        if (const auto route = previewRoute(env))
            state.setRoute(*route);
    }
    return QApplication::exec();
}
