/*
 * Hands out claims on entries of the capture folder, each backed by a lock on an open descriptor
 * that lasts as long as the claim. create makes a new folder, while leftovers, unsaved and saved
 * scan for existing entries, oldest first, and pass over those whose lock is taken. What state an
 * entry is in can be read from the disk alone: its name prefix and whether it holds saved.json.
 * setAside changes the prefix by renaming.
 */
#include "tools/smart-notes/CaptureClaim.h"

#include "core/FileLog.h"
#include "tools/smart-notes/CaptureFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor of `path` with its lock taken; -1 when it is not there or someone holds it.
int lockExclusively(const QString& path, int flags) {
    // O_NOFOLLOW makes the open fail on a symbolic link, even one put there after the caller
    // looked. O_CLOEXEC keeps the descriptor out of programs this process launches, which would
    // otherwise hold the lock on after it is closed here.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
    if (fd < 0)
        return -1;
    // LOCK_NB gives up at once instead of waiting for the holder. The lock belongs to this one
    // open, so an entry claimed elsewhere in the same process counts as held too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Set-aside entries bear one of these prefixes, which a capture file's or a recording folder's name
// never has: a meeting not yet saved, or the audio of a saved one.
const QLatin1String kUnsavedPrefix("unsaved-");
const QLatin1String kKeptPrefix("kept-");

bool isSetAside(const QString& name) {
    return name.startsWith(kUnsavedPrefix) || name.startsWith(kKeptPrefix);
}

// QDir::Time alone puts the newest first; Reversed turns that round.
QFileInfoList oldestFirst() {
    return QDir(CaptureFile::folder())
        .entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDir::Time | QDir::Reversed);
}

bool isSaved(const QFileInfo& entry) {
    return entry.isDir() && QFileInfo::exists(CaptureClaim::savedSessionPath(entry.filePath()));
}

bool isCaptureFile(const QString& name) {
    return name.startsWith(QLatin1String("quinble-meeting-")) && name.endsWith(QLatin1String(".caf"));
}

} // namespace

std::shared_ptr<CaptureClaim> CaptureClaim::create() {
    const QString path = CaptureFile::folder() + QLatin1Char('/') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    // The result is never null: if the folder could not be made or locked, the claim carries -1 as
    // its descriptor, and the destructor has nothing to close.
    return std::shared_ptr<CaptureClaim>(new CaptureClaim(path, lockExclusively(path, O_DIRECTORY), true));
}

QList<std::shared_ptr<CaptureClaim>> CaptureClaim::leftovers() {
    QList<std::shared_ptr<CaptureClaim>> found;
    for (const QFileInfo& entry : oldestFirst()) {
        if (entry.isSymLink())
            continue;
        const bool isFolder = entry.isDir();
        if (!isFolder && !(entry.isFile() && isCaptureFile(entry.fileName())))
            continue;
        if (isSetAside(entry.fileName()) || isSaved(entry))
            continue;
        // O_DIRECTORY makes the open fail if the folder has since been replaced by something else;
        // O_NONBLOCK keeps it from waiting should the file have become a pipe.
        const int fd = lockExclusively(entry.filePath(), isFolder ? O_DIRECTORY : O_NONBLOCK);
        if (fd >= 0)
            found.append(std::shared_ptr<CaptureClaim>(new CaptureClaim(entry.filePath(), fd, isFolder)));
    }
    return found;
}

QList<std::shared_ptr<CaptureClaim>> CaptureClaim::unsaved() {
    // The prefix alone does not decide: a folder named "unsaved-A" that holds saved.json is left
    // out here and found by saved instead.
    return claimFolders([](const QFileInfo& entry) {
        return entry.fileName().startsWith(kUnsavedPrefix) && !isSaved(entry);
    });
}

QList<std::shared_ptr<CaptureClaim>> CaptureClaim::saved() {
    // Audio kept aside after its meeting was saved stays where it is.
    return claimFolders(
        [](const QFileInfo& entry) { return !entry.fileName().startsWith(kKeptPrefix) && isSaved(entry); });
}

QString CaptureClaim::savedSessionPath(const QString& folder) {
    return folder + QStringLiteral("/saved.json");
}

QList<std::shared_ptr<CaptureClaim>>
CaptureClaim::claimFolders(const std::function<bool(const QFileInfo&)>& wanted) {
    QList<std::shared_ptr<CaptureClaim>> found;
    for (const QFileInfo& entry : oldestFirst()) {
        if (entry.isSymLink() || !entry.isDir() || !wanted(entry))
            continue;
        const int fd = lockExclusively(entry.filePath(), O_DIRECTORY);
        if (fd >= 0)
            found.append(std::shared_ptr<CaptureClaim>(new CaptureClaim(entry.filePath(), fd, true)));
    }
    return found;
}

CaptureClaim::CaptureClaim(QString path, int fd, bool isFolder)
    : m_path(std::move(path))
    , m_fd(fd)
    , m_isFolder(isFolder) {}

CaptureClaim::~CaptureClaim() {
    // Only an empty folder goes: audio nobody could keep stays for the next launch.
    if (m_isFolder)
        ::rmdir(QFile::encodeName(m_path).constData());
    // Closing drops the lock, so it comes after rmdir: no other claim can take the folder while it
    // is being removed.
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList CaptureClaim::files() const {
    if (!m_isFolder)
        return QFileInfo::exists(m_path) ? QStringList{m_path} : QStringList{};
    QStringList files;
    for (const QFileInfo& entry : QDir(m_path).entryInfoList(QDir::Files | QDir::Hidden))
        if (!entry.isSymLink() && isCaptureFile(entry.fileName()))
            files.append(entry.filePath());
    return files;
}

QString CaptureClaim::setAside(bool unsaved) {
    const QFileInfo entry(m_path);
    QString name = entry.fileName();
    // An old prefix goes first, so setting aside "unsaved-A" as saved gives "kept-A" and not
    // "kept-unsaved-A".
    for (const QLatin1String prefix : {kUnsavedPrefix, kKeptPrefix})
        if (name.startsWith(prefix))
            name.remove(0, prefix.size());
    const QString target =
        entry.absolutePath() + QLatin1Char('/') + (unsaved ? kUnsavedPrefix : kKeptPrefix) + name;
    if (target == m_path)
        return m_isFolder ? m_path : entry.absolutePath();
    // The lock is tied to the open descriptor and not to the name, so it survives the rename.
    // m_path changes only on success, so files and the destructor keep working on the place where
    // the entry really is.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) == 0)
        m_path = target;
    else
        appLog(QStringLiteral("Smart Notes: could not set aside ") + m_path + QStringLiteral(": ") +
                   QString::fromLocal8Bit(std::strerror(errno)),
               QStringLiteral("ERROR"));
    return m_isFolder ? m_path : entry.absolutePath();
}
