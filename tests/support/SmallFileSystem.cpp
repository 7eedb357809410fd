/*
 * Mounts a size-limited tmpfs over a temporary folder and lets a test exhaust it, release it or
 * turn it read-only. The constructor records whether the mount worked, and the destructor unmounts
 * only in that case. fill() and free() work through one filler file.
 */
#include "support/SmallFileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char* const kFiller = "/.filler";

} // namespace

SmallFileSystem::SmallFileSystem(qint64 bytes)
    : m_options("size=" + QByteArray::number(bytes) + ",mode=0700") {
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                m_options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

SmallFileSystem::~SmallFileSystem() {
    // Must come before m_dir's own destructor removes the folder, which members do after this
    // body. MNT_DETACH works even while files there are open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallFileSystem::fill() {
    // O_APPEND lets a second fill() continue an existing filler.
    const int fd = ::open(QFile::encodeName(m_dir.path() + kFiller).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    // Whole blocks go first for speed, at most 64 of them in the default 256 KiB; single bytes
    // then use what is left.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial page.
    while (::write(fd, block.constData(), 1) > 0) {
    }
    ::close(fd);
}

void SmallFileSystem::free() {
    QFile::remove(m_dir.path() + kFiller);
}

bool SmallFileSystem::makeReadOnly() {
    // A remount replaces flags and options, so the original ones are passed again beside
    // MS_RDONLY.
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, m_options.constData()) == 0)
        return true;
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
