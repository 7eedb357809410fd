#include "platform/relaunch/ProcessRelauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

bool ProcessRelauncher::startNewInstance() {
    return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                   QCoreApplication::arguments().mid(1));
}

void ProcessRelauncher::quit() {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}
