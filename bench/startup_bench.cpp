// Start-up benchmark: wall time from process start to the first painted dashboard, and peak resident
// memory at that moment, median of several fresh processes. The child is this program in its
// --child mode, which starts the application as the entry does (Linux ports, app model, panel) on the
// offscreen platform, with its per-user folders in a temporary folder.
#include "app/AppState.h"
#include "app/LinuxPorts.h"
#include "shell/DashboardView.h"
#include "shell/PanelController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 9;
constexpr int kChildTimeoutMs = 20000;

long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Reports once the dashboard has finished its first paint.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<DashboardView*>(watched) && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %ld\n", peakResidentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

int runChild(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstPaint firstPaint;
    application.installEventFilter(&firstPaint);
    LinuxPorts linux;
    AppState state(linux.ports());
    PanelController panel(state);
    panel.start();
    return QApplication::exec();
}

struct Sample {
    double milliseconds;
    long peakKiB;
};

std::optional<Sample> runOnce(const QString& program) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(variable), home.path() + "/" + variable);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(program, {QStringLiteral("--child")});
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (!child.canReadLine() && !child.waitForReadyRead(kChildTimeoutMs))
            break;
        const QByteArray line = child.readLine().trimmed();
        if (line.startsWith("painted ")) {
            const double elapsed = clock.nsecsElapsed() / 1e6;
            child.waitForFinished(kChildTimeoutMs);
            return Sample{elapsed, line.mid(8).toLong()};
        }
    }
    child.kill();
    child.waitForFinished(kChildTimeoutMs);
    return std::nullopt;
}

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv);

    QCoreApplication application(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    std::vector<double> times;
    std::vector<long> peaks;
    for (int run = 0; run < kRuns; ++run) {
        const std::optional<Sample> sample = runOnce(program);
        if (!sample) {
            std::fprintf(stderr, "run %d: the dashboard was never painted\n", run + 1);
            return 1;
        }
        std::printf("run %d: %.1f ms, peak %.1f MB\n", run + 1, sample->milliseconds,
                    sample->peakKiB / 1024.0);
        times.push_back(sample->milliseconds);
        peaks.push_back(sample->peakKiB);
    }
    std::printf("median start-up to first painted dashboard: %.1f ms (target < 250 ms)\n", median(times));
    std::printf("median peak resident memory: %.1f MB (target < 60 MB)\n", median(peaks) / 1024.0);
    return 0;
}
