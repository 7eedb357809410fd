// Media benchmark: the engine against FFmpeg's and libvips' own commands with identical settings,
// median of 3 runs each, alternating. Video: a generated 5-second 1080p30 clip with AAC audio exported
// at "High" (HEVC, CRF 23, preset medium, the AAC copied) against the ffmpeg command; frames per
// second, goal at least 0.95 of the command's. Images: three generated 24-megapixel JPEGs compressed at
// quality 0.7 and resized to 2048, stripped, against vipsthumbnail with the same size, Q and strip;
// images per second, goal at least 0.95 of the command's.
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"
#include "platform/media/engine/LinuxMediaEngine.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// An odd count lets the median be one of the measured runs instead of a choice between two middle
// ones.
constexpr int kRuns = 3;
// Sets both the clip's length (150 / 30 = 5 seconds) and the numerator of the frame rate, so the
// two stay in step when it changes.
constexpr int kFrames = 150;
constexpr int kImages = 3;
constexpr double kGoal = 0.95;

// Takes a copy, so sorting leaves the caller's runs in the order they were measured for printing.
// Runs of 4.6, 3.9 and 4.1 sort to 4.1 at index 1; an even count would give the upper middle
// value. The vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds the work took, waiting on the event loop for its result; negative when it failed.
double timed(const std::function<void(MediaConverter::Done)>& work) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    bool ok = false;
    // The callback writes to this function's locals, which live until the loop ends. It must
    // arrive through the event loop: a quit before exec() has no effect, and exec() would then
    // wait forever.
    work([&](const MediaConverter::Result& result) {
        ok = result.ok();
        if (!ok)
            std::fprintf(stderr, "engine failed: %s\n", qPrintable(result.failure->message));
        loop.quit();
    });
    loop.exec();
    return ok ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

// The time includes launching the process, not only its work. Failure is -1, the same marker
// timed() uses, so main checks both kinds of run alike.
double commandSeconds(const QString& program, const QStringList& arguments) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // -1 lifts the default 30 second limit, which a slow encode could pass. A program that cannot
    // start makes the wait return false; the exit status comes before the exit code because the
    // code means nothing after a crash.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (is it installed?)\n", qPrintable(program));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Compares bare file names, so the keep list must hold names and not paths. Only files directly in
// the folder go; subfolders and their contents stay.
void clear(const QString& folder, const QStringList& keep) {
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (!keep.contains(name))
            QFile::remove(folder + QLatin1Char('/') + name);
}

void printRuns(const char* what, const std::vector<double>& seconds) {
    std::printf("%s runs:", what);
    for (double s : seconds)
        std::printf(" %.2f s", s);
    std::printf("\n");
}

// Both figures must be rates, where higher is better. 48 against 50 gives 0.96 and passes; 47
// against 50 gives 0.94 and fails.
bool report(const char* what, const char* unit, double engine, double command) {
    const double ratio = engine / command;
    std::printf("%s: engine %.2f %s, command %.2f %s, ratio %.3f (goal ≥ %.2f) %s\n", what, engine, unit,
                command, unit, ratio, kGoal, ratio >= kGoal ? "PASS" : "FAIL");
    return ratio >= kGoal;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString folder = work.path();
    const QString clip = work.filePath(QStringLiteral("clip.mp4"));
    std::printf("generating the samples...\n");
    std::fflush(stdout);
    QStringList photos;
    bool made = MediaFixtures::writeVideo(clip, 1920, 1080, double(kFrames) / 30, 30);
    // The first sample that cannot be written ends the loop, and the check below then stops the
    // program.
    for (int i = 0; made && i < kImages; ++i) {
        photos.append(work.filePath(QStringLiteral("photo%1.jpg").arg(i)));
        made = MediaFixtures::writeJpeg(photos.last(), 6000, 4000);
    }
    if (!made) {
        std::fprintf(stderr, "could not generate the samples\n");
        // Exit code 2 means nothing could be measured; 1 is kept for a missed goal.
        return 2;
    }
    QStringList samples{QStringLiteral("clip.mp4")};
    for (const QString& photo : photos)
        samples.append(QFileInfo(photo).fileName());
    // A subfolder of its own, so clear() leaves it in place between runs.
    const QString thumbs = work.filePath(QStringLiteral("thumbs"));
    QDir().mkpath(thumbs);

    // Declared before the worker that refers to it, so it is destroyed after the worker.
    LinuxMediaEngine engine(nullptr);
    MediaWorker worker(engine);
    QObject context;
    std::vector<double> engineVideo, commandVideo, engineImages, commandImages;
    // Taking turns within each run spreads a slow change in the machine's load or heat over both
    // sides.
    for (int run = 0; run < kRuns; ++run) {
        engineVideo.push_back(timed([&](MediaConverter::Done done) {
            MediaConverter::convertVideo(worker, clip, MediaConverter::VideoQuality::high, &context, {},
                                         done);
        }));
        clear(folder, samples);
        // These options have to match what the engine does for VideoQuality::high, or the ratio
        // compares different work.
        commandVideo.push_back(
            commandSeconds(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"),
                                                      QStringLiteral("-y"),
                                                      QStringLiteral("-loglevel"),
                                                      QStringLiteral("error"),
                                                      QStringLiteral("-i"),
                                                      clip,
                                                      QStringLiteral("-c:v"),
                                                      QStringLiteral("libx265"),
                                                      QStringLiteral("-preset"),
                                                      QStringLiteral("medium"),
                                                      QStringLiteral("-crf"),
                                                      QStringLiteral("23"),
                                                      QStringLiteral("-pix_fmt"),
                                                      QStringLiteral("yuv420p"),
                                                      QStringLiteral("-tag:v"),
                                                      QStringLiteral("hvc1"),
                                                      QStringLiteral("-x265-params"),
                                                      QStringLiteral("log-level=error"),
                                                      QStringLiteral("-c:a"),
                                                      QStringLiteral("copy"),
                                                      QStringLiteral("-f"),
                                                      QStringLiteral("mp4"),
                                                      work.filePath(QStringLiteral("command.mp4"))}));
        clear(folder, samples);
        // One value covers the whole chain of images. The step function is shared because each
        // completion callback calls it again after the call that started it has returned.
        engineImages.push_back(timed([&](MediaConverter::Done done) {
            // One after another, as the compress tool runs them.
            auto next = std::make_shared<std::function<void(int)>>();
            *next = [&, next, done](int index) {
                // 0.7, 2048 and true correspond to Q=70, the size and strip in the vipsthumbnail
                // command.
                MediaConverter::reencodeImage(worker, photos[index], QStringLiteral("jpg"),
                                              ImageRequest{QStringLiteral("image/jpeg"), 0.7, 2048, true},
                                              &context, [=](const MediaConverter::Result& result) {
                                                  // With three photos, index 2 is the last and reports
                                                  // done. A failure reports at once and skips the
                                                  // remaining photos, so the run counts as failed.
                                                  if (!result.ok() || index + 1 == photos.size())
                                                      done(result);
                                                  else
                                                      (*next)(index + 1);
                                              });
            };
            (*next)(0);
        }));
        clear(folder, samples);
        // One process handles all photos, so its startup is paid once per run. The > only shrinks
        // larger images, here 6000×4000 to 2048 wide, and no shell is involved to read it as a
        // redirection. %s becomes each photo's base name.
        commandImages.push_back(commandSeconds(
            QStringLiteral("vipsthumbnail"),
            QStringList(photos) << QStringLiteral("--size") << QStringLiteral("2048>") << QStringLiteral("-o")
                                << thumbs + QStringLiteral("/%s.jpg[Q=70,strip]")));
    }
    // A failed run must not reach the median: -1, 4 and 5 would give 4 as if all had worked.
    for (const auto* times : {&engineVideo, &commandVideo, &engineImages, &commandImages})
        if (std::any_of(times->begin(), times->end(), [](double t) { return t < 0; }))
            return 2;
    std::printf(
        "video, %d frames of 1920×1080 at High; images, %d × 24 MP at 0.7, 2048, stripped; median of %d\n",
        kFrames, kImages, kRuns);
    printRuns("engine video", engineVideo);
    printRuns("ffmpeg", commandVideo);
    printRuns("engine images", engineImages);
    printRuns("vipsthumbnail", commandImages);
    // The median is taken over seconds and then turned into a rate: 150 frames in 5 seconds are 30
    // fps.
    const bool video =
        report("video fps", "fps", kFrames / median(engineVideo), kFrames / median(commandVideo));
    // Stored before the two results are combined, so the image line is printed even when video
    // missed its goal.
    const bool images =
        report("images per second", "img/s", kImages / median(engineImages), kImages / median(commandImages));
    return video && images ? 0 : 1;
}
