// Start-up benchmark: wall time from process start to the first painted dashboard, and peak resident
// memory at that moment, median of fresh processes, each against a minimal Qt Widgets program
// (startup_baseline) run alternately with it. The application is startup_child, which starts it as
// the entry does, on the offscreen platform with its per-user folders in a temporary folder. Then the
// idle count: the voluntary context switches of the whole process over 10 s with the panel closed,
// on a virtual X display.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#ifdef QUINBLE_BENCH_IDLE
#include "support/VirtualDisplay.h"
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRuns = 11;
constexpr int kChildTimeoutMs = 20000;
constexpr double kTimeRatioTarget = 2.0;
constexpr double kMemoryRatioTarget = 1.5;
constexpr int kIdleSeconds = 10;
constexpr double kIdleWakeupsPerSecondTarget = 1.0;

struct Sample {
    double milliseconds;
    long peakKiB;
};

QProcessEnvironment freshEnvironment(const QTemporaryDir& home, const QString& platform) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(variable), home.path() + "/" + variable);
    return env;
}

// Starts the program and waits for its "painted" line; the child keeps running afterwards only
// when it does not end by itself.
std::optional<Sample> startUntilPainted(QProcess& child, const QString& program,
                                        const QStringList& arguments) {
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (!child.canReadLine() && !child.waitForReadyRead(kChildTimeoutMs))
            break;
        const QByteArray line = child.readLine().trimmed();
        if (line.startsWith("painted "))
            return Sample{clock.nsecsElapsed() / 1e6, line.mid(8).toLong()};
    }
    return std::nullopt;
}

std::optional<Sample> runOnce(const QString& program, const QStringList& arguments) {
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(freshEnvironment(home, QStringLiteral("offscreen")));
    const std::optional<Sample> sample = startUntilPainted(child, program, arguments);
    if (!sample || !child.waitForFinished(kChildTimeoutMs))
        child.kill();
    child.waitForFinished(kChildTimeoutMs);
    return sample;
}

#ifdef QUINBLE_BENCH_IDLE
// Voluntary context switches of every thread of the process: each one is a wake-up after a wait.
long voluntarySwitches(qint64 pid) {
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLong();
        }
    }
    return total;
}

// Wake-ups per second of the started application, default settings, panel closed.
std::optional<double> idleWakeupsPerSecond(const QString& program) {
    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "idle: could not start a virtual X display\n");
        return std::nullopt;
    }
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(freshEnvironment(home, QStringLiteral("xcb")));
    if (!startUntilPainted(child, program, {QStringLiteral("--idle")})) {
        std::fprintf(stderr, "idle: the dashboard was never painted\n");
        return std::nullopt;
    }
    // Start-up work (the rate fetch, the first device reads) settles first.
    QThread::sleep(2);
    const long before = voluntarySwitches(child.processId());
    QThread::sleep(kIdleSeconds);
    const long after = voluntarySwitches(child.processId());
    if (child.waitForFinished(0)) {
        std::fprintf(stderr, "idle: the application ended while it was counted\n");
        return std::nullopt;
    }
    child.terminate();
    if (!child.waitForFinished(5000))
        child.kill();
    child.waitForFinished(5000);
    std::printf("idle: %ld wake-ups in %d s with the panel closed\n", after - before, kIdleSeconds);
    return double(after - before) / kIdleSeconds;
}
#endif

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString program = QStringLiteral(QUINBLE_CHILD_PROGRAM);
    const QString baseline = QStringLiteral(QUINBLE_BASELINE_PROGRAM);
    std::vector<double> times, baseTimes;
    std::vector<long> peaks, basePeaks;
    for (int run = 0; run < kRuns; ++run) {
        const std::optional<Sample> sample = runOnce(program, {});
        const std::optional<Sample> base = runOnce(baseline, {});
        if (!sample || !base) {
            std::fprintf(stderr, "run %d: %s was never painted\n", run + 1,
                         sample ? "the minimal program" : "the dashboard");
            return 1;
        }
        std::printf("run %d: %.1f ms, peak %.1f MB; minimal program %.1f ms, peak %.1f MB\n", run + 1,
                    sample->milliseconds, sample->peakKiB / 1024.0, base->milliseconds,
                    base->peakKiB / 1024.0);
        times.push_back(sample->milliseconds);
        peaks.push_back(sample->peakKiB);
        baseTimes.push_back(base->milliseconds);
        basePeaks.push_back(base->peakKiB);
    }
    const double timeRatio = median(times) / median(baseTimes);
    const double memoryRatio = double(median(peaks)) / double(median(basePeaks));
    std::printf("median start-up to first painted dashboard: %.1f ms; minimal program %.1f ms\n",
                median(times), median(baseTimes));
    std::printf("median peak resident memory: %.1f MB; minimal program %.1f MB\n", median(peaks) / 1024.0,
                median(basePeaks) / 1024.0);
    std::printf("wall time ratio: %.2fx (target at most %.1fx)\n", timeRatio, kTimeRatioTarget);
    std::printf("peak memory ratio: %.2fx (target at most %.2fx)\n", memoryRatio, kMemoryRatioTarget);
    bool within = timeRatio <= kTimeRatioTarget && memoryRatio <= kMemoryRatioTarget;
#ifdef QUINBLE_BENCH_IDLE
    const std::optional<double> wakeups = idleWakeupsPerSecond(program);
    if (!wakeups)
        return 1;
    std::printf("idle wake-ups: %.1f per second (target at most %.1f)\n", *wakeups,
                kIdleWakeupsPerSecondTarget);
    within = within && *wakeups <= kIdleWakeupsPerSecondTarget;
#else
    std::printf("idle wake-ups: not counted (built without the tests' virtual display)\n");
#endif
    return within ? 0 : 1;
}
