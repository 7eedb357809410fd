#pragma once

#include "platform/media/ConvertError.h"
#include "platform/media/MediaEngine.h"
#include "platform/media/VideoQuality.h"

#include <QString>

#include <functional>
#include <optional>

class MediaWorker;
class QObject;

// The conversion engine both media tools share: stateless operations over a MediaEngine whose work
// runs on a MediaWorker's threads. Files are local paths. Every callback runs later on the GUI
// thread, each in its own queued call, and not at all once `context` is gone.
namespace MediaConverter {

// The written file, or why there is none. A failure leaves no file, and a log line with its reason.
struct Result {
    QString output;
    std::optional<Failure> failure;
    // The source held further pages or frames that the output leaves out.
    bool firstPageOnly = false;

    bool ok() const { return !failure.has_value(); }
};

using Progress = std::function<void(double)>;
using Done = std::function<void(const Result&)>;

// Re-exports a video at `quality`, falling back along its presets. Progress is sampled every 0.3 s
// while exporting; a success reports 1.0 just after `done` has run; a failure no final report.
void convertVideo(MediaWorker& worker, const QString& source, VideoQuality quality, QObject* context,
                  Progress onProgress, Done done);
// The same with presets, container and extension of the caller's; `onProgress` may be empty.
void exportVideo(MediaWorker& worker, const QString& source, const QList<ExportPreset>& presets,
                 Container container, const QString& ext, QObject* context, Progress onProgress, Done done);
// `format` exactly "m4a", "wav", "aiff" or "caf"; anything else fails exportFailed.
void convertAudio(MediaWorker& worker, const QString& source, const QString& format, QObject* context,
                  Done done);
// Fails the job with `failure` before anything is read or written, logged like any failed job.
void refuse(MediaWorker& worker, const QString& source, const QString& ext, QObject* context, Failure failure,
            Done done);
// The picture written as `request.type` under `ext` beside it.
void reencodeImage(MediaWorker& worker, const QString& source, const QString& ext,
                   const ImageRequest& request, QObject* context, Done done);

// The first free name beside `source`: base.ext, then base-1.ext, base-2.ext, ... The name is
// reserved by creating it empty; empty when none can be created.
QString uniqueOutputURL(const QString& source, const QString& ext);
// Size in bytes; 0 when unknown.
qint64 fileSize(const QString& path);
// Calls `onProgress(fraction)` in a GUI-thread job of its own; returns at once.
void reportProgressOnMain(Progress onProgress, double fraction);
// Where the finished output of a replacement ended up.
struct Replacement {
    QString path;    // the file that now holds it; empty when it stays beside the original
    QString refusal; // why the original is still there, as the user can mend it
};
// Puts the finished `output` in the original's place with the original's permissions: under the
// original's name when both names carry one extension (one rename), else under its own name with the
// original removed. When that fails, or the original is no regular file (a symbolic link stays a link
// to what it names), the output stays beside the original and the refusal says why.
Replacement replaceOriginal(const QString& output, const QString& original);

} // namespace MediaConverter
