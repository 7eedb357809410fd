/*
 * Log calls send their text to the systemd journal on the calling thread, then queue a stamped
 * line that one background thread appends to the log file. The queue, the busy flag and the folder
 * share one mutex, which is not held during file output. An uncaught exception takes the same path
 * through the terminate hook, which waits for the queue to empty before it aborts.
 * bootstrapLogging() sets this up and has to run before the first ordinary entry.
 */
#include "core/FileLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <exception>
#include <thread>
#include <typeinfo>

namespace {

QString defaultFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + "/.local/state";
    return state + "/Quinble";
}

bool journalRuns() {
    // Looked up once per process: a journal that starts after the first entry stays unused until
    // the next launch.
    static const bool runs = QFileInfo::exists("/run/systemd/journal/socket");
    return runs;
}

void journal(const QString& category, const QString& message) {
    if (!journalRuns())
        return;
    const QByteArray text = message.toUtf8();
    const QByteArray cat = category.toUtf8();
    // The texts are passed as arguments to %s, so a percent sign in a message is not read as a
    // format. The null pointer ends the field list.
    sd_journal_send("MESSAGE=%s", text.constData(), "SYSLOG_IDENTIFIER=quinble", "QUINBLE_CATEGORY=%s",
                    cat.constData(), "PRIORITY=6", nullptr);
}

QString timestamp() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Text from outside (a file name, a library's error) may hold a line break: escaped, it cannot split its
// entry or forge another one.
QString oneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            line += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            line += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            line += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

void logEntry(const QString& entry, const QString& level) {
    journal("Quinble", entry);
    FileLog::shared().enqueue(timestamp(), level, entry);
}

QString demangle(const char* name) {
    int status = 0;
    // The returned buffer is allocated with malloc and belongs to the caller. On failure the raw
    // name is used, and freeing a null pointer does nothing.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    free(readable);
    return result;
}

[[noreturn]] void onTerminate() {
    QString name = "std::terminate";
    QString reason;
    // There is no current exception when std::terminate was called directly, for example by
    // destroying a joinable thread; the entry then keeps the default name and an empty reason.
    // Rethrowing is the way to reach the type and text of an exception held by pointer.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            name = demangle(typeid(e).name());
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            name = "unknown exception";
        }
    }
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; symbols && i < count; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    // One block holds the array and its strings, so a single free releases both.
    free(symbols);
    logUncaughtException(name, reason, lines);
    std::abort();
}

} // namespace

FileLog& FileLog::shared() {
    // Never destroyed: the writer thread must outlive every static that logs at exit.
    static FileLog* log = new FileLog();
    return *log;
}

FileLog::FileLog()
    : m_folder(defaultFolder()) {
    // Started in the body, when the mutex, the conditions and the queue already exist.
    std::thread([this] { run(); }).detach();
}

QString FileLog::folder() const {
    std::lock_guard lock(m_mutex);
    return m_folder;
}

void FileLog::setFolder(const QString& folder) {
    std::lock_guard lock(m_mutex);
    m_folder = folder;
}

QString FileLog::logPath() const {
    return folder() + "/quinble.log";
}
QString FileLog::previousLogPath() const {
    return folder() + "/quinble.previous.log";
}

void FileLog::enqueue(const QString& timestamp, const QString& level, const QString& message) {
    const std::string line = (timestamp + " [" + level + "] " + message + "\n").toStdString();
    {
        std::lock_guard lock(m_mutex);
        // The path is fixed when the line is queued, so a later setFolder() does not redirect
        // lines already waiting.
        m_queue.emplace_back((m_folder + "/quinble.log").toStdString(), line);
    }
    m_wake.notify_one();
}

void FileLog::drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void FileLog::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_queue.empty(); });
        auto [path, line] = std::move(m_queue.front());
        m_queue.pop_front();
        // The line has left the queue but is not written yet; without this flag drain() would
        // return too early.
        m_busy = true;
        lock.unlock();
        appendLine(path, line);
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

void FileLog::appendLine(const std::string& path, const std::string& line) {
    // Append and create in one step, so an existing log is never replaced; a missing folder loses the line.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    size_t written = 0;
    // write() may accept only part of the line, so the rest is sent again from where it stopped.
    // An error drops the remainder.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

void FileLog::rotateIfNeeded() {
    const QFileInfo info(logPath());
    if (!info.exists() || info.size() <= 1'000'000)
        return;
    // QFile::rename does not replace an existing file, so the old previous log has to go first.
    QFile::remove(previousLogPath());
    QFile::rename(logPath(), previousLogPath());
}

void appLog(const QString& message, const QString& level) {
    logEntry(oneLine(message), level);
}

void systemLog(const QString& category, const QString& message) {
    journal(category, message);
}

void createLogFolder() {
    const QString folder = FileLog::shared().folder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void bootstrapLogging() {
    // The folder comes first because appendLine() does not create it. Rotation precedes the launch
    // line, which therefore opens the new log.
    createLogFolder();
    FileLog::shared().rotateIfNeeded();
    std::set_terminate(onTerminate);
    appLog(QStringLiteral("Quinble launched (v%1)").arg(QStringLiteral(QUINBLE_VERSION)), "INFO");
}

void logUncaughtException(const QString& name, const QString& reason, const QStringList& symbols) {
    // The frames go on lines of their own, indented under the entry.
    QStringList lines{"UNCAUGHT " + oneLine(name) + ": " + oneLine(reason)};
    for (const QString& symbol : symbols.mid(0, 20))
        lines << "    " + oneLine(symbol);
    // Goes to logEntry() directly, since appLog() would escape the line breaks that separate the
    // frames. Each part was escaped on its own above.
    logEntry(lines.join('\n'), "FAULT");
    FileLog::shared().drain();
}
