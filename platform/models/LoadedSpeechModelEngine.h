#pragma once

#include "platform/models/SpeechModelEngine.h"
#include "platform/modules/EngineModule.h"

class ModelHub;

// The local speech model's engine, loaded from the models module on the first download or build: the
// model code and the audio resampler stay out of start-up. Without the module every call fails.
class LoadedSpeechModelEngine : public SpeechModelEngine {
public:
    explicit LoadedSpeechModelEngine(ModelHub& hub,
                                     QString modulePath = engineModulePath(QStringLiteral("quinble-models")));

    // Heads log lines, so it never loads the module.
    QString name() const override { return QStringLiteral("Whisper"); }
    ModelResult<QString> download(const Progress& progress) override;
    ModelResult<std::shared_ptr<Recognizer>> build(const QString& modelFolder) override;

private:
    ModuleEngine<SpeechModelEngine, ModelHub&> m_engine;
};
