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
    for (const QByteArray& argument : file.readAll().split('\0')) {
        if (!argument.isEmpty())
            command.append(QString::fromLocal8Bit(argument));
    }
    return command;
}

QString executable(const QString& processDir) {
    QString target = QFileInfo(processDir + "/exe").symLinkTarget();
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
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
        if (!numeric || ::stat(QFile::encodeName(dir).constData(), &info) != 0 || info.st_uid != m_uid)
            continue;
        result.append(UserProcess{executable(dir), commandLine(dir)});
    }
    return result;
}
