#pragma once

#include "platform/modules/EngineLog.h"
#include "platform/speech/SpeechRecognition.h"
#include "platform/speech/engine/RecognitionThread.h"

#include <string>

// The system recogniser on PocketSphinx: "en-US" only, with the packaged model, always on the
// device. Loading models and decoding run on one thread of its own; destroying it stops what runs
// and joins that thread.
class PocketSphinxRecognition : public SpeechRecognition {
public:
    PocketSphinxRecognition(EngineLog log, std::string modelDir);
    ~PocketSphinxRecognition() override;

    // Nothing to consent to on Linux.
    int authorizationStatus() const override { return kAuthorized; }
    void requestAuthorization(std::function<void(int)> done) override { done(kAuthorized); }
    void makeRecognizer(const QString& locale,
                        std::function<void(std::shared_ptr<Recognizer>)> done) override;

private:
    EngineLog m_log;
    std::string m_modelDir;
    std::shared_ptr<RecognitionThread> m_thread;
};

// The speech module's factory: the packaged model where pkg-config said it lies.
extern "C" SpeechRecognition* quinbleCreateSpeechRecognition(EngineLog log);
