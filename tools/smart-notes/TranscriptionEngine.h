#pragma once

#include <QList>
#include <QString>

#include <optional>

// Which engine transcribes a meeting; the raw value is its stored setting (engineDisplayName() shows it).
enum class TranscriptionEngine { appleSpeech, whisper };

QString rawValue(TranscriptionEngine engine);
// Exactly one of the raw values, else none.
std::optional<TranscriptionEngine> transcriptionEngineFromRaw(const QString& raw);
QList<TranscriptionEngine> allTranscriptionEngines();
