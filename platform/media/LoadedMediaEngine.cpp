/*
 * Passes each job on to the engine that m_engine provides and returns that engine's result
 * unchanged. When get() yields no engine, the job ends with the failure from unavailable().
 */
#include "platform/media/LoadedMediaEngine.h"

namespace {

// The text goes into the failure's message, which is for the log; reason stays empty, so nothing
// extra is shown with the file.
MediaConverter::Failure unavailable() {
    return MediaConverter::Failure::of(MediaConverter::ConvertError::exportFailed,
                                       QStringLiteral("the media module is unavailable"));
}

} // namespace

LoadedMediaEngine::LoadedMediaEngine(QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateMediaEngine") {}

std::optional<MediaConverter::Failure> LoadedMediaEngine::exportVideo(const QString& source,
                                                                      const QList<ExportPreset>& presets,
                                                                      Container container, Job& job) {
    if (MediaEngine* engine = m_engine.get())
        return engine->exportVideo(source, presets, container, job);
    // An empty optional would mean success, so a missing engine must return a failure. The job is
    // left untouched, so its output is never asked for.
    return unavailable();
}

std::optional<MediaConverter::Failure> LoadedMediaEngine::convertAudio(const QString& source,
                                                                       Container container, Job& job) {
    if (MediaEngine* engine = m_engine.get())
        return engine->convertAudio(source, container, job);
    return unavailable();
}

std::optional<MediaConverter::Failure>
LoadedMediaEngine::reencodeImage(const QString& source, const ImageRequest& request, Job& job) {
    if (MediaEngine* engine = m_engine.get())
        return engine->reencodeImage(source, request, job);
    return unavailable();
}
