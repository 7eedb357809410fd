#pragma once

#include "platform/models/SpeechModelEngine.h"

// Until this system has a speech engine of its own: every download fails, so the built-in
// recogniser transcribes.
class UnavailableSpeechModelEngine : public SpeechModelEngine {
public:
    QString name() const override { return QStringLiteral("Whisper"); }
    ModelResult<QString> download(const Progress&) override {
        return ModelResult<QString>::failure(localModelsUnavailable());
    }
    ModelResult<std::shared_ptr<Recognizer>> build(const QString&) override {
        return ModelResult<std::shared_ptr<Recognizer>>::failure(localModelsUnavailable());
    }
};
