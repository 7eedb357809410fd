#pragma once

#include "platform/media/ConvertError.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The export presets a video job may ask for, tried in the order given.
enum class ExportPreset {
    passthrough,        // stream copy
    hevcHighestQuality, // HEVC, source size
    highestQuality,     // H.264, source size
    hevc1920x1080,      // HEVC inside 1920 × 1080
    size1920x1080,      // H.264 inside the box
    size1280x720,
    size960x540,
    size640x480,
};

// The container an output is written in, named outright rather than guessed from a file name.
enum class Container { mov, mp4, m4a, wav, aiff, caf };

// One image re-encoding, written as `type` with every page or frame of the source (and an
// animation's timing and loop count) where the type holds them.
struct ImageRequest {
    QString type;   // MIME name of the destination type ("image/jpeg", "image/png", ...)
    double quality; // 0 (smallest) … 1 (best); lossy types only
    // ≥ 1: the longer side of every page is at most this many pixels, upright; ≤ 0: full size
    int maxPixelSize;
    bool strip; // write without the source's metadata
    // A type of one image gets the first page alone (reported through the job); false: it fails.
    bool firstPageWillDo = false;
};

// Decodes and encodes media files. Every call is synchronous and runs on a worker thread; calls on
// different threads may overlap. Callers go through MediaConverter, which owns the threads and names.
class MediaEngine {
public:
    // What a running call gets from its caller; all of it is used on the calling (worker) thread.
    struct Job {
        // Raised to stop; checked between packets. The call then fails cancelled.
        const std::atomic<bool>& cancelled;
        // Reserves the output and gives a descriptor to write it through (-1: fail writeFailed).
        // Called at most once, only after the source proved usable; the engine never closes it
        // and leaves what it wrote flushed when it returns.
        std::function<int()> openOutput;
        // The fraction done, 0 … 1, as often as convenient. May be empty.
        std::function<void(double)> progress;
        // Set by the engine: the source held further pages or frames that the output leaves out.
        bool firstPageOnly = false;
    };

    virtual ~MediaEngine() = default;

    // The first preset whose session can be made (the source has a decodable stream and the
    // encoder exists); none → exportFailed without calling openOutput. Once writing began no other
    // preset is tried. `container` is mov, mp4 or m4a. Every audio and subtitle track is kept with
    // its language, title and marks, with the chapters and the file's metadata; what the container
    // cannot hold fails the export with a reason (Failure::reason).
    virtual std::optional<MediaConverter::Failure>
    exportVideo(const QString& source, const QList<ExportPreset>& presets, Container container, Job& job) = 0;
    // m4a: every audio track in AAC (copied when already AAC); no session → exportFailed. wav, aiff,
    // caf: 32-bit float PCM at the source's rate and channels, of a source with one audio track (more
    // fail with a reason); an unopenable source is the library's error.
    virtual std::optional<MediaConverter::Failure> convertAudio(const QString& source, Container container,
                                                                Job& job) = 0;
    // Source unreadable → unreadable; no saver for the type → writeFailed. Whenever the orientation
    // tag is not carried over, the pixels are turned upright first.
    virtual std::optional<MediaConverter::Failure> reencodeImage(const QString& source,
                                                                 const ImageRequest& request, Job& job) = 0;
};
