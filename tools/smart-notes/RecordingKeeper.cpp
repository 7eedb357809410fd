#include "tools/smart-notes/RecordingKeeper.h"

#include "core/FileLog.h"
#include "tools/smart-notes/CaptureClaim.h"
#include "tools/smart-notes/MeetingSession.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a copy is written until it is whole: a copy cut short by a kill never bears the file's name.
QString partPath(const QString& folder, const QString& fileName) {
    return folder + QStringLiteral("/.") + fileName + QStringLiteral(".part");
}

// Copies `from` into `to` by way of its part file, synced; a partial copy is removed.
bool copySynced(const QString& from, const QString& to, QString* error) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QFileInfo target(to);
    const QString part = partPath(target.absolutePath(), target.fileName());
    const int out = ::open(QFile::encodeName(part).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        ssize_t written = 0;
        while (got > 0 && written < got) {
            const ssize_t n = ::write(out, buffer + written, size_t(got - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += n;
        }
        if (got < 0 || written < got) {
            ok = false;
            break;
        }
    }
    if (ok && ::fsync(out) != 0)
        ok = false;
    if (!ok)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    if (::close(out) != 0 && ok) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    ::close(in);
    if (ok && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok)
        ::unlink(QFile::encodeName(part).constData());
    return ok;
}

// A folder that a process which was keeping these files made before it ended: it holds one of them,
// whole or in part, and takes the rest.
bool holdsAny(const QString& folder, const QStringList& paths) {
    for (const QString& path : paths) {
        const QString fileName = QFileInfo(path).fileName();
        if (QFileInfo::exists(folder + QLatin1Char('/') + fileName) ||
            QFileInfo::exists(partPath(folder, fileName)))
            return true;
    }
    return false;
}

// A new folder for one meeting's audio, or the one it was being kept in; empty when none can be made
// (errno says why).
QString newFolder(const QString& parent, const QString& name, const QString& suffix,
                  const QStringList& paths) {
    if (!MeetingSession::makePrivateFolder(parent))
        return {};
    for (const QString& candidate : {name, name + QLatin1Char('-') + suffix}) {
        const QString folder = parent + QLatin1Char('/') + candidate;
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
            return folder;
        const int error = errno;
        if (error == EEXIST && holdsAny(folder, paths))
            return folder;
        if (error != EEXIST) {
            errno = error;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

} // namespace

QStringList RecordingKeeper::keep(const QStringList& paths, const QString& parent, const QString& name,
                                  const QString& suffix, CaptureClaim* claim) {
    QStringList stayed;
    const QString folder = newFolder(parent, name, suffix, paths);
    if (folder.isEmpty()) {
        appLog(QStringLiteral("Smart Notes: could not make a folder for ") + name + QStringLiteral(" in ") +
                   parent + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)),
               QStringLiteral("ERROR"));
        stayed = paths;
    } else {
        for (const QString& path : paths)
            if (!keepFile(path, folder))
                stayed.append(path);
        // Only an empty folder goes: nothing could move into it.
        ::rmdir(QFile::encodeName(folder).constData());
    }
    QStringList folders;
    if (stayed.size() < paths.size())
        folders.append(folder);
    if (stayed.isEmpty())
        return folders;
    const QString aside = claim ? claim->setAside(false) : QString();
    for (const QString& path : stayed) {
        const QString where = aside.isEmpty() ? QFileInfo(path).absolutePath() : aside;
        if (!folders.contains(where))
            folders.append(where);
    }
    return folders;
}

bool RecordingKeeper::keepFile(const QString& path, const QString& folder) {
    const QString fileName = QFileInfo(path).fileName();
    const QString target = folder + QLatin1Char('/') + fileName;
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) {
        // What a copy cut short left, if the files' folders are one file system now.
        ::unlink(QFile::encodeName(partPath(folder, fileName)).constData());
        return true;
    }
    QString error = QString::fromLocal8Bit(std::strerror(errno));
    // Another file system (the capture folder on tmpfs, say): copy, sync, then remove the original.
    if (errno == EXDEV && copySynced(path, target, &error)) {
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            appLog(QStringLiteral("Smart Notes: kept a copy of ") + path +
                       QStringLiteral(" but could not remove it: ") +
                       QString::fromLocal8Bit(std::strerror(errno)),
                   QStringLiteral("ERROR"));
        return true;
    }
    appLog(QStringLiteral("Smart Notes: could not keep ") + path + QStringLiteral(": ") + error,
           QStringLiteral("ERROR"));
    return false;
}
