// Compress batch benchmark: a batch of generated 2000 × 1500 photos (500 unless a count is given)
// through the Compress tool on the media module with its page open in the panel, as a user runs it (quality
// 0.7, metadata stripped, no resize), against one vipsthumbnail command writing the same output (the same
// size, Q=70, stripped) on the same files. Median of 3 runs each, alternating; goal: the tool within 1.3
// times the command's time.
#include "app/AppState.h"
#include "core/UserDefaults.h"
#include "platform/media/LoadedMediaEngine.h"
#include "support/FakeFilePicker.h"
#include "support/MediaFixtures.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/media/CompressTool.h"
#include "tools/media/CompressView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr int kDefaultPhotos = 500;
constexpr int kWidth = 2000;
constexpr int kHeight = 1500;
constexpr double kGoal = 1.3;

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

double commandSeconds(const QStringList& photos, const QString& outputs) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("vipsthumbnail"),
                  QStringList(photos)
                      << QStringLiteral("--size") << QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)
                      << QStringLiteral("-o") << outputs + QStringLiteral("/%s.jpg[Q=70,strip]"));
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "vipsthumbnail failed (is it installed?)\n");
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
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

    TestPorts ports;
    AppState appState(ports.ports());
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeFilePicker picker;
    // The media module, loaded on the first file as the application loads it.
    LoadedMediaEngine engine;
    CompressTool tool(*defaults, picker, engine);
    tool.setQuality(0.7);
    tool.setStripMetadata(true);
    tool.setResizeEnabled(false);
    tool.setReplaceOriginals(false);
    // The page in the panel's place: 360 points wide, scrolling inside the panel's height.
    QScrollArea panel;
    panel.setWidgetResizable(true);
    panel.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel.setWidget(new CompressView(tool, appState));
    panel.resize(360, 820);
    panel.show();

    std::vector<double> toolRuns;
    std::vector<double> commandRuns;
    for (int run = 0; run < kRuns; ++run) {
        toolRuns.push_back(toolSeconds(tool, urls));
        clearOutputs(folder, names);
        commandRuns.push_back(commandSeconds(paths, thumbs));
        clearOutputs(thumbs, {});
        if (toolRuns.back() < 0 || commandRuns.back() < 0)
            return 2;
    }
    std::printf("%d photos of %d × %d at 0.7, stripped; median of %d\n", count, kWidth, kHeight, kRuns);
    std::printf("compress tool runs:");
    for (double s : toolRuns)
        std::printf(" %.2f s", s);
    std::printf("\nvipsthumbnail runs:");
    for (double s : commandRuns)
        std::printf(" %.2f s", s);
    const double ratio = median(toolRuns) / median(commandRuns);
    std::printf("\ncompress tool %.2f s, vipsthumbnail %.2f s, ratio %.2f (goal ≤ %.1f) %s\n",
                median(toolRuns), median(commandRuns), ratio, kGoal, ratio <= kGoal ? "PASS" : "FAIL");
    return ratio <= kGoal ? 0 : 1;
}
