#include "platform/media/engine/LinuxMediaEngine.h"

#include "platform/media/engine/FFmpegTranscoder.h"
#include "platform/media/engine/VipsImageEncoder.h"
#include "platform/media/engine/VipsWarnings.h"

#include <vips/vips.h>

#include <mutex>

using MediaConverter::ConvertError;
using MediaConverter::Failure;

namespace {

constexpr int kHighCrf = 18;
constexpr int kCrf = 23;
constexpr int64_t kAacBitRate = 192000;
constexpr int kPcmChunk = 8192;

struct PresetSettings {
    const char* encoder;
    int crf;
    int boxWidth;
    int boxHeight;
};

PresetSettings settings(ExportPreset preset) {
    switch (preset) {
    case ExportPreset::passthrough:
        return {nullptr, 0, 0, 0};
    case ExportPreset::hevcHighestQuality:
        return {"libx265", kHighCrf, 0, 0};
    case ExportPreset::highestQuality:
        return {"libx264", kHighCrf, 0, 0};
    case ExportPreset::hevc1920x1080:
        return {"libx265", kCrf, 1920, 1080};
    case ExportPreset::size1920x1080:
        return {"libx264", kCrf, 1920, 1080};
    case ExportPreset::size1280x720:
        return {"libx264", kCrf, 1280, 720};
    case ExportPreset::size960x540:
        return {"libx264", kCrf, 960, 540};
    case ExportPreset::size640x480:
        return {"libx264", kCrf, 640, 480};
    }
    return {};
}

// Named, never guessed: a guess from ".m4v" gives a raw MPEG-4 stream.
const char* muxer(Container container) {
    switch (container) {
    case Container::mov:
        return "mov";
    case Container::mp4:
        return "mp4";
    case Container::m4a:
        // MP4's muxer under the M4A brand: the iPod muxer drops a track's marks (commentary, ...).
        return "mp4";
    case Container::wav:
        return "wav";
    case Container::aiff:
        return "aiff";
    case Container::caf:
        return "caf";
    }
    return nullptr;
}

// As the user knows the container, in a reason.
QString containerName(Container container) {
    switch (container) {
    case Container::mov:
        return QStringLiteral("MOV");
    case Container::mp4:
        return QStringLiteral("MP4");
    case Container::m4a:
        return QStringLiteral("M4A");
    case Container::wav:
        return QStringLiteral("WAV");
    case Container::aiff:
        return QStringLiteral("AIFF");
    case Container::caf:
        return QStringLiteral("CAF");
    }
    return {};
}

Failure noSession(const QString& why) {
    return Failure::of(ConvertError::exportFailed, why);
}

// libvips' warnings of a job: on a failure they go with its reason, which the caller logs, when they
// are the job's own; otherwise they are a line of their own.
void noteWarnings(EngineLog log, const QString& source, std::optional<Failure>& failure,
                  const VipsWarnings& warnings, bool own) {
    if (warnings.count == 0)
        return;
    const QString warned = QStringLiteral("%1 libvips warning(s) on %2, the first: %3")
                               .arg(QString::number(warnings.count), source, warnings.first);
    if (failure && own)
        failure->message = failure->message.simplified() + QStringLiteral(" (%1)").arg(warned);
    else if (log)
        log(QStringLiteral("Media engine: ") + warned, QStringLiteral("WARNING"));
}

} // namespace

MediaEngine* quinbleCreateMediaEngine(EngineLog log) {
    return new LinuxMediaEngine(log);
}

LinuxMediaEngine::LinuxMediaEngine(EngineLog log, EncoderLookup lookup)
    : m_log(log)
    , m_lookup(lookup ? lookup : &avcodec_find_encoder_by_name) {
    static std::once_flag started;
    std::call_once(started, [log] {
        // Failures come back as results; the libraries' own lines would only clutter the terminal.
        av_log_set_level(AV_LOG_FATAL);
        if (VIPS_INIT("quinble") != 0 && log)
            log(QStringLiteral("Media engine: libvips could not start"), QStringLiteral("ERROR"));
        // Each file is read once: a cache of past operations would only hold memory in a tray app.
        vips_cache_set_max(0);
        // Loaders are picked by content, so a dropped "photo.jpg" may be a PDF, an SVG or a FITS
        // file: the loaders libvips does not vouch for against hostile files stay shut.
        vips_block_untrusted_set(TRUE);
        // Of the rest, only the picture types offered: the matrix loader reads a text of numbers as a
        // picture.
        shutOtherLoaders();
        // One worker thread per pipeline: with several, libvips 8.14 hands a strip that failed to
        // decode to the other threads waiting on it as blank rows, and a cut-off picture is written
        // as if whole. Decoding is serial anyway, and the savers overlap it with their own thread.
        vips_concurrency_set(1);
        VipsWarnings::gather();
    });
}

std::optional<Failure> LinuxMediaEngine::exportVideo(const QString& source,
                                                     const QList<ExportPreset>& presets, Container container,
                                                     Job& job) {
    QString error;
    const InputPtr input = openInput(source, error);
    if (!input)
        return noSession(error);
    for (ExportPreset preset : presets)
        if (const std::optional<TranscodePlan> plan = session(input.get(), preset, container))
            return FFmpegTranscoder(input.get(), *plan, job).run();
    return noSession(QStringLiteral("no preset can export this source"));
}

std::optional<Failure> LinuxMediaEngine::convertAudio(const QString& source, Container container, Job& job) {
    if (container == Container::wav || container == Container::aiff || container == Container::caf)
        return copyPCM(source, container, job);
    if (container != Container::m4a)
        return noSession(QStringLiteral("not an audio format"));
    QString error;
    const InputPtr input = openInput(source, error);
    if (!input)
        return noSession(error);
    TranscodePlan plan{.muxer = muxer(container),
                       .brand = "M4A ",
                       .name = containerName(container),
                       .movie = false,
                       .audioEncoder = m_lookup("aac"),
                       .audioBitRate = kAacBitRate};
    if (decodableStream(input.get(), AVMEDIA_TYPE_AUDIO) < 0 || !plan.audioEncoder)
        return noSession(QStringLiteral("no audio to export"));
    return FFmpegTranscoder(input.get(), plan, job).run();
}

std::optional<Failure> LinuxMediaEngine::reencodeImage(const QString& source, const ImageRequest& request,
                                                       Job& job) {
    VipsWarnings warnings;
    bool own = false;
    std::optional<Failure> failure = reencodeWithVips(source, request, job, warnings, own);
    noteWarnings(m_log, source, failure, warnings, own);
    return failure;
}

std::optional<TranscodePlan> LinuxMediaEngine::session(AVFormatContext* input, ExportPreset preset,
                                                       Container container) const {
    const int video = decodableStream(input, AVMEDIA_TYPE_VIDEO);
    const int audio = decodableStream(input, AVMEDIA_TYPE_AUDIO);
    if (video < 0 && audio < 0)
        return std::nullopt;
    // Audio the container cannot hold as it is becomes AAC, in a remux as well.
    TranscodePlan plan{.muxer = muxer(container),
                       .brand = container == Container::m4a ? "M4A " : nullptr,
                       .name = containerName(container),
                       .audioEncoder = m_lookup("aac"),
                       .audioBitRate = kAacBitRate};
    const PresetSettings chosen = settings(preset);
    if (!chosen.encoder) {
        plan.remux = true;
        return plan;
    }
    plan.crf = chosen.crf;
    plan.boxWidth = chosen.boxWidth;
    plan.boxHeight = chosen.boxHeight;
    if (video >= 0 && !(plan.videoEncoder = m_lookup(chosen.encoder)))
        return std::nullopt;
    const bool aacAlready = audio >= 0 && input->streams[audio]->codecpar->codec_id == AV_CODEC_ID_AAC;
    if (audio >= 0 && !aacAlready && !plan.audioEncoder)
        return std::nullopt;
    return plan;
}

std::optional<Failure> LinuxMediaEngine::copyPCM(const QString& source, Container container, Job& job) const {
    QString error;
    const InputPtr input = openInput(source, error);
    if (!input)
        return Failure::library(error);
    if (decodableStream(input.get(), AVMEDIA_TYPE_AUDIO) < 0)
        return Failure::library(QStringLiteral("no audio stream"));
    // 32-bit float: little-endian in WAVE and CAF, big-endian in AIFF.
    TranscodePlan plan{.muxer = muxer(container),
                       .name = containerName(container),
                       .movie = false,
                       .audioEncoder = m_lookup(container == Container::aiff ? "pcm_f32be" : "pcm_f32le"),
                       .copyAac = false,
                       .audioChunk = kPcmChunk,
                       .oneAudioTrack = true};
    if (!plan.audioEncoder)
        return Failure::library(QStringLiteral("no float PCM encoder"));
    return FFmpegTranscoder(input.get(), plan, job).run();
}
