/*
 * Decides whether a desktop entry is running by trying four signs on each process until one
 * matches. isApplicationRunning works out the paths of the entry's program once, as that can
 * search PATH, and belongs then checks the control group unit, the launching desktop file, the
 * Flatpak id and last the program itself. A sign whose process field is empty is passed over.
 */
#include "platform/apps/RunningApplications.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Programs that run whatever their arguments say: their name tells nothing about the application.
bool isInterpreter(const QString& program) {
    // The number suffix covers names such as python3.11, while the anchors keep bashtop from
    // counting as bash.
    static const QRegularExpression interpreters(
        QStringLiteral("^(sh|bash|dash|zsh|ksh|mksh|fish|csh|tcsh|env|exec|flatpak|snap|gjs|java|mono|wine|"
                       "(python|perl|ruby|lua|node|nodejs|php)[0-9.]*)$"));
    return interpreters.match(QFileInfo(program).fileName()).hasMatch();
}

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

bool runsProgram(const UserProcess& process, const QString& program, const QStringList& paths) {
    const bool bareName = !QFileInfo(program).isAbsolute();
    // Without a readable executable the first argument names what runs.
    const QString running = !process.executable.isEmpty() ? process.executable : process.command.value(0);
    if (running.isEmpty())
        return false;
    // A bare name also matches by file name alone, so editor matches /opt/x/editor even where PATH
    // finds another file; an absolute program needs one of its known paths.
    if (paths.contains(running) || (bareName && QFileInfo(running).fileName() == program))
        return true;
    // For `python3 /usr/bin/editor` the executable is the interpreter, so the script is compared
    // instead. A relative script is refused, since the process's working directory is not known
    // here.
    const QString script = process.command.value(1);
    return isInterpreter(running) && QFileInfo(script).isAbsolute() && paths.contains(script);
}

bool samePath(const QString& a, const QString& b) {
    const QString canonical = QFileInfo(a).canonicalFilePath();
    // The canonical path of a nonexistent file is empty, so two missing files would compare equal;
    // the plain paths decide then.
    return canonical.isEmpty() ? a == b : canonical == QFileInfo(b).canonicalFilePath();
}

QString unescapeUnitName(const QString& escaped) {
    QByteArray name;
    const QByteArray bytes = escaped.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool hex = false;
        // `\x2d` becomes a dash, and i moves to its last digit. The result is collected as bytes
        // because an escaped non-ASCII character takes several such sequences in UTF-8.
        const int value = i + 3 < bytes.size() && bytes[i] == '\\' && bytes[i + 1] == 'x'
                              ? bytes.mid(i + 2, 2).toInt(&hex, 16)
                              : 0;
        if (hex) {
            name.append(char(value));
            i += 3;
        } else {
            name.append(bytes[i]);
        }
    }
    return QString::fromUtf8(name);
}

// The application id in the name of a desktop's app unit, unescaped; empty for any other unit.
QString applicationIdOfUnit(const QString& unit) {
    QString name = unit;
    // app[-<launcher>]-<application id>-<random>.scope, app[-<launcher>]-<application id>[@<random>].service
    qsizetype partsWithoutLauncher = 0;
    if (name.endsWith(QLatin1String(".scope"))) {
        name.chop(6);
        partsWithoutLauncher = 3;
    } else if (name.endsWith(QLatin1String(".service"))) {
        name = name.chopped(8).section('@', 0, 0);
        partsWithoutLauncher = 2;
    }
    // The application id has its dashes escaped, so a dash separates the parts.
    const QStringList parts = name.split('-');
    if (partsWithoutLauncher == 0 || parts.value(0) != QLatin1String("app"))
        return {};
    // app-gnome-org.example.Editor-42.scope has four parts, one more than the three of a scope
    // without a launcher, so its id is parts[2].
    if (parts.size() == partsWithoutLauncher)
        return unescapeUnitName(parts[1]);
    if (parts.size() == partsWithoutLauncher + 1)
        return unescapeUnitName(parts[2]);
    return {};
}

bool belongs(const UserProcess& process, const DesktopEntry& entry, const QStringList& paths) {
    const QString applicationId = entry.applicationId();
    if (!process.cgroup.isEmpty() &&
        applicationIdOfUnit(process.cgroup.section('/', -1, -1)) == applicationId)
        return true;
    if (!process.launchedDesktopFile.isEmpty() && samePath(process.launchedDesktopFile, entry.path))
        return true;
    if (!process.flatpakId.isEmpty() && process.flatpakId == applicationId)
        return true;
    // An entry whose program is an interpreter rests on the signs above; otherwise each running
    // shell would count as that application.
    return !isInterpreter(entry.program) && runsProgram(process, entry.program, paths);
}

} // namespace

bool isApplicationRunning(const DesktopEntry& entry, const QList<UserProcess>& processes) {
    const QStringList paths = programPaths(entry.program);
    return std::any_of(processes.begin(), processes.end(),
                       [&](const UserProcess& process) { return belongs(process, entry, paths); });
}
