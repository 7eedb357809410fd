#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Writes the latest content of one file on a background thread, at most once per interval, so a
// burst of changes costs one write. Each write replaces the file atomically once the new content is on
// disk. A write that fails leaves the old file as it was, logs one ERROR line per reason until a write
// succeeds and is tried again at the next change or flush.
class CoalescedFileWriter {
public:
    // Called on the writing thread, never with the writer's lock held.
    using Content = std::function<QByteArray()>;

    CoalescedFileWriter(QString filePath, std::chrono::milliseconds interval, Content content);
    // Flushes what is pending.
    ~CoalescedFileWriter();

    // The content changed; it is written once the interval since the last write has passed.
    void schedule();
    // Writes pending content now on the calling thread and returns when it is on disk (or failed).
    void flush();

private:
    void run();
    void writeLocked(std::unique_lock<std::mutex>& lock);
    QString save(const QByteArray& bytes) const;

    const QString m_filePath;
    const std::chrono::milliseconds m_interval;
    const Content m_content;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_dirty = false;
    bool m_writing = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_lastWrite;
    QString m_lastFailure;
    std::thread m_thread;
};
