#pragma once

#include "platform/media/MediaEngine.h"
#include "platform/modules/EngineModule.h"

// The media engine, loaded from the media module on the first job: FFmpeg and libvips map dozens of
// codec libraries, too heavy for start-up. Without the module every job fails before writing.
class LoadedMediaEngine : public MediaEngine {
public:
    explicit LoadedMediaEngine(QString modulePath = engineModulePath(QStringLiteral("quinble-media")));

    std::optional<MediaConverter::Failure> exportVideo(const QString& source,
                                                       const QList<ExportPreset>& presets,
                                                       Container container, Job& job) override;
    std::optional<MediaConverter::Failure> convertAudio(const QString& source, Container container,
                                                        Job& job) override;
    std::optional<MediaConverter::Failure> reencodeImage(const QString& source, const ImageRequest& request,
                                                         Job& job) override;

private:
    ModuleEngine<MediaEngine> m_engine;
};
