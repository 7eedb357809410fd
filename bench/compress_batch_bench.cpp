// Compress batch benchmark: a batch of generated 2000 × 1500 photos (500 unless a count is given)
// through the Compress tool on the media module with its page open in the panel, as a user runs it (quality
// 0.7, metadata stripped, no resize), against vipsthumbnail writing the same output (the same size, Q=70,
// stripped) on the same files: the files split across one single-threaded process per core, which uses
// every core as the tool does, and for reference one process doing them one after another. Median of 3 runs
// each, alternating; goal: the tool within 1.3 times the parallel command's time. The CPU time of each is
// printed too, with the share of the GUI thread, which hands the workers their next files.
#include "app/AppState.h"
#include "platform/media/LoadedMediaEngine.h"
#include "shell/PanelController.h"
#include "support/MediaFixtures.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/media/CompressTool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kRuns = 3;
constexpr int kDefaultPhotos = 500;
constexpr int kWidth = 2000;
constexpr int kHeight = 1500;
constexpr double kGoal = 1.3;

// CPU seconds used so far by this process, its calling thread or its waited-for children.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Removes what a run wrote, keeping the photos.
void clearOutputs(const QString& folder, const QStringList& photos) {
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!photos.contains(name))
            QFile::remove(folder + QLatin1Char('/') + name);
}

// Seconds for the whole batch through the tool, its page following every result; negative when a
// file failed.
double toolSeconds(CompressTool& tool, const QList<QUrl>& urls) {
    QElapsedTimer timer;
    timer.start();
    tool.add(urls);
    tool.start();
    while (tool.isWorking())
        QTest::qWait(1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (const CompressResult& result : tool.results())
        if (result.failed) {
            std::fprintf(stderr, "%s failed\n", qPrintable(result.name));
            return -1;
        }
    return tool.results().size() == urls.size() ? seconds : -1;
}

// vipsthumbnail on the photos, each written to `outputs` at the same size, Q=70 and stripped; with
// `oneThread`, a picture at a time on one core, as each of the tool's workers does.
void startCommand(QProcess& process, const QStringList& photos, const QString& outputs, bool oneThread) {
    if (oneThread) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("vipsthumbnail"),
                  QStringList(photos)
                      << QStringLiteral("--size") << QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)
                      << QStringLiteral("-o") << outputs + QStringLiteral("/%s.jpg[Q=70,strip]"));
}

bool succeeded(QProcess& process) {
    if (process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    std::fprintf(stderr, "vipsthumbnail failed (is it installed?)\n");
    return false;
}

// Seconds for the photos split across `processes` commands started together (each of one thread when
// there are several); negative when one failed.
double commandSeconds(const QStringList& photos, const QString& outputs, int processes) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> commands;
    for (int i = 0; i < processes && i < photos.size(); ++i) {
        QStringList share;
        for (qsizetype k = i; k < photos.size(); k += processes)
            share.append(photos[k]);
        commands.push_back(std::make_unique<QProcess>());
        startCommand(*commands.back(), share, outputs, processes > 1);
    }
    bool ok = true;
    for (const auto& command : commands)
        ok = succeeded(*command) && ok;
    return ok ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

void printRuns(const char* name, const std::vector<double>& runs) {
    std::printf("%s runs:", name);
    for (double s : runs)
        std::printf(" %.2f s", s);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : kDefaultPhotos;
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("photos"));
    const QString thumbs = work.filePath(QStringLiteral("thumbs"));
    QDir().mkpath(folder);
    QDir().mkpath(thumbs);
    std::printf("generating %d photos...\n", count);
    std::fflush(stdout);
    QStringList names;
    QStringList paths;
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        names.append(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        paths.append(folder + QLatin1Char('/') + names.last());
        urls.append(QUrl::fromLocalFile(paths.last()));
        if (!MediaFixtures::writeJpeg(paths.last(), kWidth, kHeight)) {
            std::fprintf(stderr, "could not generate the photos\n");
            return 2;
        }
    }

    // The media module, loaded on the first file as the application loads it.
    LoadedMediaEngine engine;
    TestPorts ports;
    AppState appState(ports.portsWith(engine));
    CompressTool& tool = appState.compress();
    tool.setQuality(0.7);
    tool.setStripMetadata(true);
    tool.setResizeEnabled(false);
    tool.setReplaceOriginals(false);
    appState.setRoute(Route::tool(ToolID::compress));
    PanelController panel(appState);
    panel.start();
    panel.present();

    const int cores = std::max(1, QThread::idealThreadCount());
    std::vector<double> toolRuns;
    std::vector<double> parallelRuns;
    std::vector<double> serialRuns;
    std::vector<double> toolCpu;
    std::vector<double> guiCpu;
    std::vector<double> parallelCpu;
    for (int run = 0; run < kRuns; ++run) {
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        const double guiBefore = cpuSeconds(RUSAGE_THREAD);
        toolRuns.push_back(toolSeconds(tool, urls));
        toolCpu.push_back(cpuSeconds(RUSAGE_SELF) - processBefore);
        guiCpu.push_back(cpuSeconds(RUSAGE_THREAD) - guiBefore);
        clearOutputs(folder, names);
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        parallelRuns.push_back(commandSeconds(paths, thumbs, cores));
        parallelCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - childrenBefore);
        clearOutputs(thumbs, {});
        serialRuns.push_back(commandSeconds(paths, thumbs, 1));
        clearOutputs(thumbs, {});
        if (toolRuns.back() < 0 || parallelRuns.back() < 0 || serialRuns.back() < 0)
            return 2;
    }
    std::printf("%d photos of %d × %d at 0.7, stripped; %d cores; median of %d\n", count, kWidth, kHeight,
                cores, kRuns);
    printRuns("compress tool", toolRuns);
    printRuns("vipsthumbnail, one process a core", parallelRuns);
    printRuns("vipsthumbnail, one process", serialRuns);
    std::printf(
        "CPU time: compress tool %.2f s (its GUI thread %.2f s), vipsthumbnail on %d processes %.2f s\n",
        median(toolCpu), median(guiCpu), cores, median(parallelCpu));
    const double ratio = median(toolRuns) / median(parallelRuns);
    std::printf("against one process: vipsthumbnail %.2f s, ratio %.2f\n", median(serialRuns),
                median(toolRuns) / median(serialRuns));
    std::printf("compress tool %.2f s, vipsthumbnail on %d processes %.2f s, ratio %.2f (goal ≤ %.1f) %s\n",
                median(toolRuns), cores, median(parallelRuns), ratio, kGoal,
                ratio <= kGoal ? "PASS" : "FAIL");
    return ratio <= kGoal ? 0 : 1;
}
