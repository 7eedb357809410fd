#include "platform/media/MediaConverter.h"

#include "core/FileLog.h"
#include "platform/media/MediaWorker.h"
#include "platform/media/ReservedOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace MediaConverter {

namespace {

constexpr int kSampleMs = 300;
constexpr int kMaxCounter = 100000;

using EngineCall = std::function<std::optional<Failure>(MediaEngine&, MediaEngine::Job&)>;

// The file name without its last extension; a dot file keeps its name.
QString baseName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// One line per file that failed, with its reason; a cancel is no failure of the file's.
void logFailure(const QString& source, const QString& ext, const Failure& failure) {
    if (!failure.cancelled)
        appLog(
            QStringLiteral("Media: no %1 written from %2: %3").arg(ext, source, failure.message.simplified()),
            QStringLiteral("ERROR"));
}

// Why no output could be made beside the source, as the user can mend it.
Failure unwritable(const QString& source, int error) {
    const QString reason =
        QStringLiteral("the folder %1 can’t be written").arg(QFileInfo(source).absolutePath());
    return {ConvertError::writeFailed, false,
            reason + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)), reason};
}

// No block is left for the file the job wrote: its partial output is still there to fill the disk.
bool diskFull(const QString& folder) {
    struct statvfs info {};
    return ::statvfs(QFile::encodeName(folder).constData(), &info) == 0 && info.f_bavail == 0;
}

// What a job made: its result, and the output until its owner has it (dropped before, it is removed).
struct Made {
    Result result;
    std::shared_ptr<ReservedOutput> output;
};

// On the worker: the engine writes into a reservation made when it asks for one, kept only on success.
Made runJob(MediaWorker& worker, const QString& source, const QString& ext, const EngineCall& call,
            std::function<void(double)> progress) {
    std::shared_ptr<ReservedOutput> output;
    int reserveError = 0;
    MediaEngine::Job job{worker.cancelled(),
                         [&] {
                             errno = 0;
                             output = std::make_shared<ReservedOutput>(source, ext);
                             if (output->descriptor() < 0)
                                 reserveError = errno ? errno : EACCES;
                             return output->descriptor();
                         },
                         std::move(progress)};
    std::optional<Failure> failure = call(worker.engine(), job);
    if (failure && reserveError && !failure->cancelled)
        failure = unwritable(source, reserveError);
    if (failure && !failure->cancelled &&
        (reserveError == ENOSPC || (output && diskFull(QFileInfo(source).absolutePath())))) {
        failure->reason = QStringLiteral("the disk is full");
        failure->message = failure->reason + QStringLiteral(": ") + failure->message;
    }
    if (!failure && !output)
        failure = Failure::of(ConvertError::writeFailed, QStringLiteral("nothing was written"));
    if (!failure && !output->commit())
        failure = Failure::of(ConvertError::writeFailed, QStringLiteral("the output could not be finished"));
    if (failure) {
        logFailure(source, ext, *failure);
        return {{{}, failure}, nullptr};
    }
    return {{output->path(), std::nullopt, job.firstPageOnly}, output};
}

// Samples the fraction the engine last gave every 0.3 s while it exports, each its own GUI job.
QTimer* watchProgress(MediaWorker& worker, QObject* context,
                      const std::shared_ptr<std::atomic<double>>& fraction, const Progress& onProgress) {
    auto* timer = new QTimer(&worker);
    timer->setInterval(kSampleMs);
    QObject::connect(timer, &QTimer::timeout, context, [fraction, onProgress] {
        if (const double value = fraction->load(); value >= 0)
            reportProgressOnMain(onProgress, value);
    });
    timer->start();
    return timer;
}

void start(MediaWorker& worker, const QString& source, const QString& ext, QObject* context, EngineCall call,
           Progress onProgress, Done done) {
    QPointer<QObject> target(context);
    // Below zero until the engine reports: nothing is sampled before the export runs.
    auto fraction = std::make_shared<std::atomic<double>>(-1.0);
    QTimer* watcher = onProgress ? watchProgress(worker, context, fraction, onProgress) : nullptr;
    worker.run([&worker, source, ext, call = std::move(call), fraction, watcher, target, onProgress,
                done = std::move(done)]() -> std::function<void()> {
        Made made = runJob(worker, source, ext, call, [fraction](double value) { fraction->store(value); });
        return [result = made.result, output = std::move(made.output), watcher, target, onProgress, done] {
            delete watcher;
            if (!target)
                return;
            // Posted before the caller resumes, so it arrives after the caller's own next step.
            if (result.ok() && onProgress)
                reportProgressOnMain(onProgress, 1.0);
            done(result);
            if (output)
                output->keep();
        };
    });
}

} // namespace

void refuse(MediaWorker& worker, const QString& source, const QString& ext, QObject* context, Failure failure,
            Done done) {
    logFailure(source, ext, failure);
    QMetaObject::invokeMethod(
        &worker,
        [target = QPointer<QObject>(context), failure = std::move(failure), done = std::move(done)] {
            if (target)
                done(Result{{}, failure, false});
        },
        Qt::QueuedConnection);
}

namespace {

std::optional<Container> audioContainer(const QString& format) {
    if (format == QLatin1String("m4a"))
        return Container::m4a;
    if (format == QLatin1String("wav"))
        return Container::wav;
    if (format == QLatin1String("aiff"))
        return Container::aiff;
    if (format == QLatin1String("caf"))
        return Container::caf;
    return std::nullopt;
}

} // namespace

void convertVideo(MediaWorker& worker, const QString& source, VideoQuality quality, QObject* context,
                  Progress onProgress, Done done) {
    exportVideo(worker, source, presets(quality), container(quality), extension(quality), context,
                std::move(onProgress), std::move(done));
}

void exportVideo(MediaWorker& worker, const QString& source, const QList<ExportPreset>& presets,
                 Container container, const QString& ext, QObject* context, Progress onProgress, Done done) {
    start(
        worker, source, ext, context,
        [source, presets, container](MediaEngine& engine, MediaEngine::Job& job) {
            return engine.exportVideo(source, presets, container, job);
        },
        std::move(onProgress), std::move(done));
}

void convertAudio(MediaWorker& worker, const QString& source, const QString& format, QObject* context,
                  Done done) {
    const std::optional<Container> target = audioContainer(format);
    if (!target) {
        refuse(worker, source, format, context,
               Failure::of(ConvertError::exportFailed, QStringLiteral("unknown audio format")),
               std::move(done));
        return;
    }
    start(
        worker, source, format, context,
        [source, container = *target](MediaEngine& engine, MediaEngine::Job& job) {
            return engine.convertAudio(source, container, job);
        },
        {}, std::move(done));
}

void reencodeImage(MediaWorker& worker, const QString& source, const QString& ext,
                   const ImageRequest& request, QObject* context, Done done) {
    start(
        worker, source, ext, context,
        [source, request](MediaEngine& engine, MediaEngine::Job& job) {
            return engine.reencodeImage(source, request, job);
        },
        {}, std::move(done));
}

QString uniqueOutputURL(const QString& source, const QString& ext) {
    const QFileInfo info(source);
    const QString base = info.absolutePath() + QLatin1Char('/') + baseName(info.fileName());
    for (int n = 0; n <= kMaxCounter; ++n) {
        const QString candidate =
            base + (n == 0 ? QString() : QStringLiteral("-%1").arg(n)) + QLatin1Char('.') + ext;
        // Exclusive and without following links: a name taken by anything, a planted link included,
        // goes to the next number, also when another process races for it.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

qint64 fileSize(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return qint64(info.st_size);
}

void reportProgressOnMain(Progress onProgress, double fraction) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [onProgress = std::move(onProgress), fraction] { onProgress(fraction); }, Qt::QueuedConnection);
}

namespace {

// Why the original could not be replaced, told by what stops it.
QString refusal(const QString& original, const struct stat& info, int error) {
    const QString name = QFileInfo(original).fileName();
    if (S_ISLNK(info.st_mode))
        return name + QStringLiteral(" is a symbolic link, which is not replaced");
    if (!S_ISREG(info.st_mode))
        return name + QStringLiteral(" is no longer a file");
    int flags = 0;
    const int fd = ::open(QFile::encodeName(original).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool flagged = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    if (flagged && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)))
        return name + QStringLiteral(" is marked immutable");
    struct stat folder {};
    if ((error == EPERM || error == EACCES) &&
        ::stat(QFile::encodeName(QFileInfo(original).absolutePath()).constData(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && info.st_uid != ::geteuid() && folder.st_uid != ::geteuid())
        return name +
               QStringLiteral(" belongs to another user, in a folder where only its owner may replace it");
    return name + QStringLiteral(" can’t be replaced: ") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Replacement replaceOriginal(const QString& output, const QString& original) {
    const QByteArray from = QFile::encodeName(output);
    const QByteArray to = QFile::encodeName(original);
    // Only a regular file is replaced: the mode of a folder or a link must not reach the output.
    struct stat info {};
    if (::lstat(to.constData(), &info) != 0)
        return {{}, QFileInfo(original).fileName() + QStringLiteral(" is gone")};
    if (!S_ISREG(info.st_mode))
        return {{}, refusal(original, info, 0)};
    if (::chmod(from.constData(), info.st_mode & 07777) != 0)
        return {{}, refusal(original, info, errno)};
    // Of the same type, it takes the original's name in one step; of another, it keeps the name that
    // says what it holds, and the original goes only now that the output is complete.
    const bool sameType =
        QFileInfo(output).suffix().compare(QFileInfo(original).suffix(), Qt::CaseInsensitive) == 0;
    if (sameType ? ::rename(from.constData(), to.constData()) == 0 : ::unlink(to.constData()) == 0)
        return {sameType ? original : output, {}};
    return {{}, refusal(original, info, errno)};
}

} // namespace MediaConverter
