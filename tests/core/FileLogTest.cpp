/*
 * Checks the shared application log through the file it leaves on disk: entry format, escaping,
 * rotation at launch, crash entries and order under several threads. The log is one object for the
 * whole process, so each test first holds a TempLogFolder and then asks the log for its current
 * path. Ordinary entries may still be queued when appLog returns, which is why the tests read
 * through a helper that drains the queue; only the crash entry is read without it.
 */
#include "core/FileLog.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Draining comes first, because an entry still in the queue would be missing from the file. A file
// that cannot be opened gives an empty string, so the caller's own checks fail on it.
QString readLog(const QString& path) {
    FileLog::shared().drain();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Creates the parent folder too, as a TempLogFolder starts without one. A failed ASSERT leaves
// only this helper, not the test that called it. The filler is 'x' so that old content can be told
// from log entries by counting.
void writeBytes(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

TEST(FileLog, LineFormat) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    appLog("hello", "ERROR");
    appLog("plain");
    const QString text = readLog(FileLog::shared().logPath());
    // The pattern is anchored at both ends, so the two entries must be all the log holds, in call
    // order. The second one shows that a call without a level is written as INFO.
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[ERROR\] hello\n)"
                                  R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[INFO\] plain\n$)");
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

// A file name may hold a line break: its entry stays one line and cannot pass for another entry.
TEST(FileLog, ControlCharactersInAMessageCannotSplitOrForgeAnEntry) {
    const struct {
        QString message;
        QString written;
    } cases[] = {
        {"no file from /tmp/a\n2026-01-01T00:00:00.000Z [INFO] all fine.jpg",
         "no file from /tmp/a\\n2026-01-01T00:00:00.000Z [INFO] all fine.jpg"},
        {"cr\rtab\tbell\x07", "cr\\rtab\\tbell\\u0007"},
        {QString("line") + QChar(0x2028) + "separator", "line\\u2028separator"},
        {"üñí€ plain", "üñí€ plain"},
    };
    for (const auto& c : cases) {
        TempLogFolder logs;
        QDir().mkpath(logs.folder());
        appLog(c.message, "ERROR");
        const QString text = readLog(FileLog::shared().logPath());
        // The single line break is the one that ends the entry; a second would mean that one from
        // the message got through.
        EXPECT_EQ(text.count('\n'), 1) << text.toStdString();
        EXPECT_TRUE(text.endsWith(" [ERROR] " + c.written + "\n")) << text.toStdString();
    }
}

TEST(FileLog, BootstrapCreatesTheFolderAndWritesTheLaunchLine) {
    TempLogFolder logs;
    // Without this check the test could pass on a folder that was already there.
    ASSERT_FALSE(QDir(logs.folder()).exists());
    bootstrapLogging();
    const QString text = readLog(FileLog::shared().logPath());
    EXPECT_TRUE(text.endsWith(QStringLiteral("[INFO] Quinble launched (v%1)\n").arg(QUINBLE_VERSION)))
        << text.toStdString();
}

TEST(FileLog, RotationThreshold) {
    struct Case {
        qint64 size;
        bool rotates;
    };
    // The limit itself still fits: 1,000,000 bytes stay and get the launch line appended, while
    // 1,000,001 bytes become the previous log and replace the 10 bytes that were there.
    for (const Case& c : {Case{1'000'000, false}, Case{1'000'001, true}}) {
        TempLogFolder logs;
        FileLog& log = FileLog::shared();
        writeBytes(log.logPath(), c.size);
        writeBytes(log.previousLogPath(), 10);
        bootstrapLogging();
        const QString text = readLog(log.logPath());
        EXPECT_EQ(QFileInfo(log.previousLogPath()).size(), c.rotates ? c.size : 10) << c.size;
        EXPECT_EQ(text.startsWith('x'), !c.rotates) << c.size;
        EXPECT_EQ(text.count('x'), c.rotates ? 0 : c.size) << c.size;
        EXPECT_TRUE(text.endsWith(QStringLiteral("Quinble launched (v%1)\n").arg(QUINBLE_VERSION))) << c.size;
    }
}

TEST(FileLog, AppendsToAnExistingLogWithoutReplacingIt) {
    TempLogFolder logs;
    writeBytes(FileLog::shared().logPath(), 5);
    appLog("after");
    const QString text = readLog(FileLog::shared().logPath());
    EXPECT_TRUE(text.startsWith("xxxxx")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("[INFO] after\n"));
}

TEST(FileLog, UncaughtExceptionEntryKeepsTwentyFramesAndIsOnDiskAtOnce) {
    struct Case {
        int frames;
        int lines;
    };
    // An entry is one header line plus at most twenty frames: 5 frames give 6 lines and 50 give
    // 21. Frames count from 0, so frame19 is the last one kept and frame20 must not appear.
    for (const Case& c : {Case{5, 6}, Case{50, 21}}) {
        TempLogFolder logs;
        QDir().mkpath(logs.folder());
        QStringList symbols;
        for (int i = 0; i < c.frames; ++i)
            symbols << QStringLiteral("frame%1").arg(i);
        logUncaughtException("std::runtime_error", "boom", symbols);
        // No drain here: the crash path must have written the entry before returning.
        QFile file(FileLog::shared().logPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_EQ(text.count('\n'), c.lines) << c.frames;
        EXPECT_TRUE(text.contains("[FAULT] UNCAUGHT std::runtime_error: boom\n    frame0\n    frame1"))
            << c.frames;
        EXPECT_FALSE(text.contains("frame20")) << c.frames;
    }
}

TEST(FileLog, ConcurrentCallersKeepTheirOwnOrder) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    constexpr int threads = 6;
    constexpr int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, because the loop changes it while earlier
        // workers are already running.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                appLog(QStringLiteral("t%1 n%2").arg(t).arg(i));
        });
    }
    for (auto& worker : workers)
        worker.join();
    const QStringList lines = readLog(FileLog::shared().logPath()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threads * perThread);
    // Holds the number expected next from each thread. Entries of different threads may interleave
    // freely, but within one thread a lost, doubled or swapped entry breaks the count.
    std::vector<int> next(threads, 0);
    const QRegularExpression entry(R"(\[INFO\] t(\d+) n(\d+)$)");
    for (const QString& line : lines) {
        const auto match = entry.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[t]++);
    }
}
