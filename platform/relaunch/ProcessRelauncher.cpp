#include "platform/relaunch/ProcessRelauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

bool ProcessRelauncher::startNewInstance() {
    // The app's only option asks for a one-off action, which the launch that asked has already run.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

void ProcessRelauncher::quit() {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}
