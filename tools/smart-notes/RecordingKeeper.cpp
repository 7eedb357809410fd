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

// Copies `from` into a new file `to` and syncs it; a partial copy is removed.
bool copySynced(const QString& from, const QString& to, QString* error) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int out =
        ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    if (!ok)
        ::unlink(QFile::encodeName(to).constData());
    return ok;
}

// A new folder for one meeting's audio; empty when none can be made (errno says why).
QString newFolder(const QString& parent, const QString& name, const QString& suffix) {
    if (!MeetingSession::makePrivateFolder(parent))
        return {};
    for (const QString& candidate : {name, name + QLatin1Char('-') + suffix}) {
        const QString folder = parent + QLatin1Char('/') + candidate;
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
            return folder;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

QStringList RecordingKeeper::keep(const QStringList& paths, const QString& parent, const QString& name,
                                  const QString& suffix, CaptureClaim* claim) {
    QStringList stayed;
    const QString folder = newFolder(parent, name, suffix);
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
    const QString target = folder + QLatin1Char('/') + QFileInfo(path).fileName();
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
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
