/*
 * A change sets m_dirty, and the background thread or a flushing caller then claims the work by
 * setting m_writing, so one save runs at a time. Both flags are guarded by m_mutex, which is
 * released while the content is fetched and saved. Waiters with different conditions share m_wake,
 * which is why it is signalled with notify_all.
 */
#include "core/CoalescedFileWriter.h"

#include "core/FileLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

CoalescedFileWriter::CoalescedFileWriter(QString filePath, std::chrono::milliseconds interval,
                                         Content content)
    : m_filePath(std::move(filePath))
    , m_interval(interval)
    , m_content(std::move(content)) {}

CoalescedFileWriter::~CoalescedFileWriter() {
    // Comes before m_stopping is set, because run() returns on that flag without writing what is
    // still dirty.
    flush();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CoalescedFileWriter::schedule() {
    std::lock_guard lock(m_mutex);
    m_dirty = true;
    // Started on the first change: most stores in tests never write.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_wake.notify_all();
}

void CoalescedFileWriter::flush() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_writing; });
    // A remembered failure counts as pending too: writeLocked() cleared m_dirty before the save
    // that failed.
    if (m_dirty || !m_lastFailure.isEmpty())
        writeLocked(lock);
}

void CoalescedFileWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || (m_dirty && !m_writing); });
        if (m_stopping)
            return;
        const auto due = m_lastWrite + m_interval;
        // With a 200 ms interval and a write finished at 0 ms, changes at 50 and 120 ms both go
        // out in one write at 200 ms.
        m_wake.wait_until(lock, due, [this] { return m_stopping || !m_dirty; });
        if (m_stopping)
            return;
        // A flush may have written meanwhile, or be writing now.
        if (m_dirty && !m_writing && std::chrono::steady_clock::now() >= due)
            writeLocked(lock);
    }
}

void CoalescedFileWriter::writeLocked(std::unique_lock<std::mutex>& lock) {
    // Cleared before the content is fetched, so a change made during the save sets it again and
    // gets a write of its own.
    m_dirty = false;
    m_writing = true;
    lock.unlock();
    const QString failure = save(m_content());
    lock.lock();
    m_writing = false;
    m_lastWrite = std::chrono::steady_clock::now();
    if (!failure.isEmpty() && failure != m_lastFailure)
        appLog(QStringLiteral("Could not save %1: %2").arg(m_filePath, failure), QStringLiteral("ERROR"));
    m_lastFailure = failure;
    m_wake.notify_all();
}

QString CoalescedFileWriter::save(const QByteArray& bytes) const {
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder %1").arg(folder);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QSaveFile buffers and renames even when the flush at commit failed: a full disk would leave an
    // empty file. The data must be on disk before the old file is replaced.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!file.commit())
        return file.errorString();
    return {};
}
