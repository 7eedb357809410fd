/*
 * Forwards speech model calls to an engine from the models module, whose factory is given the
 * model hub as well. The hub is held by reference and must outlive this object. A null engine
 * becomes a failed result, in download and build alike.
 */
#include "platform/models/LoadedSpeechModelEngine.h"

LoadedSpeechModelEngine::LoadedSpeechModelEngine(ModelHub& hub, QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateSpeechModelEngine", hub) {}

ModelResult<QString> LoadedSpeechModelEngine::download(const Progress& progress) {
    if (SpeechModelEngine* engine = m_engine.get())
        return engine->download(progress);
    return ModelResult<QString>::failure(localModelsUnavailable());
}

ModelResult<std::shared_ptr<SpeechModelEngine::Recognizer>>
LoadedSpeechModelEngine::build(const QString& modelFolder) {
    if (SpeechModelEngine* engine = m_engine.get())
        return engine->build(modelFolder);
    return ModelResult<std::shared_ptr<Recognizer>>::failure(localModelsUnavailable());
}
