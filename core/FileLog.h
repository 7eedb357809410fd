#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

// The application's plain-text log, mirrored to the systemd journal. Appends run on one background
// thread in the order they were queued; callers never wait for the file.
class FileLog {
public:
    static FileLog& shared();

    // $XDG_STATE_HOME/Quinble unless moved (tests move it).
    QString folder() const;
    void setFolder(const QString& folder);
    QString logPath() const;
    QString previousLogPath() const;

    void enqueue(const QString& timestamp, const QString& level, const QString& message);
    // Blocks until every queued line is on disk.
    void drain();
    // At start-up only: a log over 1,000,000 bytes becomes the previous log.
    void rotateIfNeeded();

private:
    FileLog();
    void run();
    void appendLine(const std::string& path, const std::string& line);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::pair<std::string, std::string>> m_queue; // (path, line)
    bool m_busy = false;
    QString m_folder;
};

// The one logging call, safe from any thread. Level is "INFO", "ERROR" or "FAULT". Line breaks and other
// control characters in `message` are escaped ("\n"): one entry is one line.
void appLog(const QString& message, const QString& level = QStringLiteral("INFO"));
// A journal-only entry under a component's own category ("AudioTap", "BatteryHelper", ...).
void systemLog(const QString& category, const QString& message);
// First thing at start-up, so no line is lost on a first launch: the log folder, private to the user.
void createLogFolder();
// Once at start-up: folder, rotation, the terminate hook and the launch line.
void bootstrapLogging();
// The FAULT entry of a crash; written synchronously so it survives the process.
void logUncaughtException(const QString& name, const QString& reason, const QStringList& symbols);
