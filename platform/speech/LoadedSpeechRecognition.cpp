/*
 * Passes each request for a recogniser to the engine from the speech module; without an engine,
 * the callback gets null on the caller's thread before makeRecognizer returns.
 */
#include "platform/speech/LoadedSpeechRecognition.h"

LoadedSpeechRecognition::LoadedSpeechRecognition(QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateSpeechRecognition") {}

void LoadedSpeechRecognition::makeRecognizer(const QString& locale,
                                             std::function<void(std::shared_ptr<Recognizer>)> done) {
    if (SpeechRecognition* engine = m_engine.get()) {
        engine->makeRecognizer(locale, std::move(done));
        return;
    }
    done(nullptr);
}
