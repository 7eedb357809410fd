/*
 * Builds one record per process of the user from what procfs keeps in each numbered folder.
 * processes filters the folders by name and owner, then the helpers each read one item below the
 * folder. A process can exit between two reads, so each helper turns a failed read into an empty
 * value and the record is kept with whatever was found.
 */
#include "platform/apps/ProcProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList commandLine(const QString& processDir) {
    QFile file(processDir + "/cmdline");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList command;
    // A NUL byte ends each argument, so the split leaves an empty last item, which is skipped
    // along with empty arguments.
    for (const QByteArray& argument : file.readAll().split('\0')) {
        if (!argument.isEmpty())
            command.append(QString::fromLocal8Bit(argument));
    }
    return command;
}

QString executable(const QString& processDir) {
    QString target = QFileInfo(processDir + "/exe").symLinkTarget();
    const QLatin1String deleted(" (deleted)");
    // The kernel adds this suffix once the file is unlinked, as when an update replaces a running
    // program; uncut, the path would not match the program's.
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

// The unified hierarchy's path, or the systemd one of a mixed hierarchy.
QString cgroup(const QString& processDir) {
    QFile file(processDir + "/cgroup");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString path;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A "0::" line overwrites what was found before, while a systemd line is taken only when
        // path is still empty, so the unified path wins in either order.
        if (line.startsWith("0::"))
            path = QString::fromUtf8(line.mid(3));
        else if (line.contains(":name=systemd:") && path.isEmpty())
            path = QString::fromUtf8(line.mid(line.indexOf(":name=systemd:") + 14));
    }
    return path;
}

QString environmentValue(const QString& processDir, const QByteArray& name) {
    QFile file(processDir + "/environ");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = name + '=';
    for (const QByteArray& variable : file.readAll().split('\0')) {
        if (variable.startsWith(prefix))
            return QString::fromLocal8Bit(variable.mid(prefix.size()));
    }
    return {};
}

// Flatpak describes the sandbox in a file at the root the process sees.
QString flatpakId(const QString& processDir) {
    QFile file(processDir + "/root/.flatpak-info");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inApplication = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('['))
            inApplication = line == QLatin1String("[Application]");
        else if (inApplication && line.startsWith(QLatin1String("name=")))
            return line.mid(5);
    }
    return {};
}

} // namespace

ProcProcessList::ProcProcessList(QString procRoot)
    : m_procRoot(std::move(procRoot))
    , m_uid(::getuid()) {}

QList<UserProcess> ProcProcessList::processes() const {
    QList<UserProcess> result;
    const QDir root(m_procRoot);
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        name.toUInt(&numeric);
        const QString dir = root.filePath(name);
        struct stat info {};
        // The name test comes first, so stat runs only for numeric folders; a process that has
        // gone by now fails stat and is skipped.
        if (!numeric || ::stat(QFile::encodeName(dir).constData(), &info) != 0 || info.st_uid != m_uid)
            continue;
        result.append(UserProcess{executable(dir), commandLine(dir), cgroup(dir),
                                  environmentValue(dir, "GIO_LAUNCHED_DESKTOP_FILE"), flatpakId(dir)});
    }
    return result;
}
