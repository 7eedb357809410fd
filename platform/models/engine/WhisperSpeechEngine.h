#pragma once

#include "platform/models/SpeechModelEngine.h"
#include "platform/modules/EngineLog.h"

class ModelHub;

// The speech engine on our own CPU model: the "base" variant's files from the model hub, a
// recogniser over the loaded model, recordings read 30 s at a time.
class WhisperSpeechEngine : public SpeechModelEngine {
public:
    explicit WhisperSpeechEngine(ModelHub& hub)
        : m_hub(hub) {}

    QString name() const override { return QStringLiteral("Whisper"); }
    ModelResult<QString> download(const Progress& progress) override;
    ModelResult<std::shared_ptr<Recognizer>> build(const QString& modelFolder) override;

private:
    ModelHub& m_hub;
};

// The models module's factory: the speech engine fetching through the application's hub.
extern "C" SpeechModelEngine* quinbleCreateSpeechModelEngine(EngineLog log, ModelHub& hub);
