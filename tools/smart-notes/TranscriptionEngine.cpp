/*
 * Converts engines to and from their stored text. The way back searches the engine list through
 * rawValue(), so each string is written in one place.
 */
#include "tools/smart-notes/TranscriptionEngine.h"

QString rawValue(TranscriptionEngine engine) {
    switch (engine) {
    case TranscriptionEngine::appleSpeech:
        return QStringLiteral("Apple Speech");
    case TranscriptionEngine::whisper:
        return QStringLiteral("Whisper");
    }
    return {};
}

std::optional<TranscriptionEngine> transcriptionEngineFromRaw(const QString& raw) {
    // An engine left out of allTranscriptionEngines() is not found here, even when rawValue() has
    // a text for it.
    for (TranscriptionEngine engine : allTranscriptionEngines()) {
        if (rawValue(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

QList<TranscriptionEngine> allTranscriptionEngines() {
    return {TranscriptionEngine::appleSpeech, TranscriptionEngine::whisper};
}
