#pragma once

#include <QList>
#include <QString>

#include <optional>

// Which engine transcribes a meeting; the raw value is both its shown name and its stored setting.
enum class TranscriptionEngine { appleSpeech, whisper };

QString rawValue(TranscriptionEngine engine);
// Exactly one of the raw values, else none.
std::optional<TranscriptionEngine> transcriptionEngineFromRaw(const QString& raw);
QList<TranscriptionEngine> allTranscriptionEngines();
