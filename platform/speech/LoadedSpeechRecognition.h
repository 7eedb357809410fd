#pragma once

#include "platform/modules/EngineModule.h"
#include "platform/speech/SpeechRecognition.h"

// The system recogniser, loaded from the speech module when the first recogniser is asked for: its
// decoder and audio libraries stay out of start-up. Without the module no recogniser can be made.
class LoadedSpeechRecognition : public SpeechRecognition {
public:
    explicit LoadedSpeechRecognition(QString modulePath = engineModulePath(QStringLiteral("quinble-speech")));

    // Nothing to consent to on Linux, so these never load the module.
    int authorizationStatus() const override { return kAuthorized; }
    void requestAuthorization(std::function<void(int)> done) override { done(kAuthorized); }
    void makeRecognizer(const QString& locale,
                        std::function<void(std::shared_ptr<Recognizer>)> done) override;

private:
    ModuleEngine<SpeechRecognition> m_engine;
};
