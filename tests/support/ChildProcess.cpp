/*
 * Checks on and ends processes by pid alone, without needing to be their parent.
 */
#include "support/ChildProcess.h"

#include <QFile>
#include <QString>
#include <QThread>

#include <csignal>

bool isRunning(qint64 pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself contain ')', so the last one counts: in "7 (a) b) Z 1"
    // the state two characters on is Z.
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

void stopProcess(qint64 pid) {
    if (pid <= 0)
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    for (int i = 0; i < 100 && isRunning(pid); ++i)
        QThread::msleep(10);
}
