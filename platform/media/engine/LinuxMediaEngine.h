#pragma once

#include "platform/media/MediaEngine.h"
#include "platform/modules/EngineLog.h"

#include <optional>

struct AVCodec;
struct AVFormatContext;
struct TranscodePlan;

// Video and audio through FFmpeg's libraries, images through libvips; all on the calling thread.
class LinuxMediaEngine : public MediaEngine {
public:
    // Finds an encoder by name: the seam through which tests hide one.
    using EncoderLookup = const AVCodec* (*)(const char* name);

    explicit LinuxMediaEngine(EngineLog log, EncoderLookup lookup = nullptr);

    std::optional<MediaConverter::Failure> exportVideo(const QString& source,
                                                       const QList<ExportPreset>& presets,
                                                       Container container, Job& job) override;
    std::optional<MediaConverter::Failure> convertAudio(const QString& source, Container container,
                                                        Job& job) override;
    std::optional<MediaConverter::Failure> reencodeImage(const QString& source, const ImageRequest& request,
                                                         Job& job) override;

private:
    // The plan of a preset's session, when one can be made for this source.
    std::optional<TranscodePlan> session(AVFormatContext* input, ExportPreset preset,
                                         Container container) const;
    std::optional<MediaConverter::Failure> copyPCM(const QString& source, Container container,
                                                   Job& job) const;

    EngineLog m_log;
    EncoderLookup m_lookup;
};

// The media module's factory.
extern "C" MediaEngine* quinbleCreateMediaEngine(EngineLog log);
