#pragma once

#include "platform/speech/SpeechRecognition.h"
#include "tools/smart-notes/TranscriptLine.h"
#include "tools/smart-notes/TranscriptionEngine.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class WhisperTranscriber;

// Turns the two files of a recording into one list of speaker-tagged lines: "You" from the
// microphone, "Them" from the system audio, ordered by start. Holds nothing between calls; every
// answer comes on the context's thread, on a later turn of its event loop, and never after the
// context is gone.
class MeetingTranscriber {
public:
    // The longest the system recogniser may go on one file without hearing more of it; it is
    // cancelled then. However long the file, a recogniser that moves on is waited for.
    static constexpr std::chrono::milliseconds kRecognitionTimeout{300'000};

    // What the transcriber asks of the engines; both outlive any transcription under way.
    struct Engines {
        WhisperTranscriber& local;
        SpeechRecognition& system;
        std::chrono::milliseconds timeout = kRecognitionTimeout;
        // Set to end the transcription early: the recogniser stops within a second, and what it
        // heard until then is the answer.
        std::shared_ptr<const std::atomic<bool>> cancelled = {};
    };
    using Answer = std::function<void(QList<TranscriptLine>)>;
    // How far the system recogniser has heard into a file: the file's place among those given
    // (microphone first) and the seconds heard. On the context's thread, about once a second.
    using Heard = std::function<void(int file, double seconds)>;

    // Never fails: a file that cannot be transcribed gives fewer or no lines.
    static void transcribe(const std::optional<QString>& systemPath, const std::optional<QString>& micPath,
                           TranscriptionEngine engine, const Engines& engines, QObject* context, Answer done,
                           Heard heard = {});
    // The lines of one file in file order: the local model's when asked and it gives text, else the
    // system recogniser's.
    static void transcribeFile(const QString& path, const QString& speaker, bool useWhisper,
                               const Engines& engines, QObject* context, Answer done,
                               std::function<void(double)> heard = {});
    // True when the system reports speech recognition as authorised after asking.
    static void authorize(SpeechRecognition& system, QObject* context, std::function<void(bool)> done);

    // One line per run of segments that ends in a sentence-ending segment (or the last segment).
    static QList<TranscriptLine> linesFromTranscription(const SpeechRecognition::Transcription& transcription,
                                                        const QString& speaker);
    // One line per sentence, numbered 0, 1, 2, ...
    static QList<TranscriptLine> linesFromText(const QString& text, const QString& speaker);

private:
    static void recognizeFile(const QString& path, const QString& speaker, const Engines& engines,
                              QObject* context, Answer done, std::function<void(double)> heard);
};
