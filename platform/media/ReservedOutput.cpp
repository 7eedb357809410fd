/*
 * Takes one output through three states: reserved, committed, kept. The constructor creates the
 * empty final name and a hidden partial file, then notes both; commit renames the partial over the
 * reservation; keep drops the note so the file stays. Leaving earlier deletes what was made:
 * discard does it before a commit, the destructor after one.
 */
#include "platform/media/ReservedOutput.h"

#include "platform/media/MediaConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTemporaryTries = 16;
constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

int createExclusive(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), kFlags, 0666);
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

ReservedOutput::ReservedOutput(const QString& source, const QString& ext, const QString& recordFolder)
    : m_path(MediaConverter::uniqueOutputURL(source, ext)) {
    if (m_path.isEmpty())
        return;
    const QString folder = QFileInfo(m_path).absolutePath();
    // Hidden beside the reservation, so the final rename stays on one file system.
    const QString hidden = folder + QStringLiteral("/.") + QFileInfo(m_path).fileName();
    for (int attempt = 0; attempt < kTemporaryTries && m_fd < 0; ++attempt) {
        // For a reservation clip.mp4 this gives a name such as .clip.mp4.0000beef.part, with a new
        // random number at each try.
        const QString candidate =
            hidden +
            QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_fd = createExclusive(candidate);
        if (m_fd >= 0)
            m_temporary = candidate;
    }
    // The note comes last, as it records the identity of files that must already exist.
    if (m_fd >= 0)
        m_record = std::make_unique<ReservationRecord>(recordFolder, m_path, m_temporary);
}

ReservedOutput::~ReservedOutput() {
    if (!m_committed) {
        discard();
        return;
    }
    if (m_kept)
        return;
    // Never handed over: a quit between the commit and its owner taking the file.
    struct stat info {};
    const QByteArray path = QFile::encodeName(m_path);
    // Device and inode must still match: a file someone else has since put under this name is left
    // alone.
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
        ::unlink(path.constData());
}

bool ReservedOutput::commit() {
    if (m_fd < 0)
        return false;
    struct stat info {};
    // Data is synced before the rename, so after a crash the final name does not point at content
    // that was not yet on disk.
    const bool synced = ::fsync(m_fd) == 0 && ::fstat(m_fd, &info) == 0;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed ||
        ::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        discard();
        return false;
    }
    m_committed = true;
    syncFolder(QFileInfo(m_path).absolutePath());
    return true;
}

void ReservedOutput::keep() {
    // Before a commit this changes nothing, and the file still goes with the object.
    m_kept = m_committed;
    if (m_kept)
        m_record.reset();
}

void ReservedOutput::discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    m_record.reset();
}
