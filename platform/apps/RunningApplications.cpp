#include "platform/apps/RunningApplications.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The program as named, where PATH finds it, and with its links resolved.
QStringList programPaths(const QString& program) {
    QStringList paths = {program};
    const QString found = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    if (!found.isEmpty()) {
        paths.append(found);
        const QString canonical = QFileInfo(found).canonicalFilePath();
        if (!canonical.isEmpty())
            paths.append(canonical);
    }
    paths.removeDuplicates();
    return paths;
}

bool runs(const UserProcess& process, const QString& program, const QStringList& paths) {
    if (!process.executable.isEmpty() && paths.contains(process.executable))
        return true;
    if (process.command.isEmpty())
        return false;
    const QString& first = process.command.constFirst();
    if (paths.contains(first))
        return true;
    if (!QFileInfo(program).isAbsolute() && QFileInfo(first).fileName() == program)
        return true;
    return process.command.size() > 1 && paths.contains(process.command.at(1)) &&
           QFileInfo(process.command.at(1)).isAbsolute();
}

} // namespace

bool isApplicationRunning(const DesktopEntry& entry, const QList<UserProcess>& processes) {
    const QStringList paths = programPaths(entry.program);
    for (const UserProcess& process : processes) {
        if (runs(process, entry.program, paths))
            return true;
    }
    return false;
}
