/*
 * Turns the callback-based recogniser and transcriber into calls that a test can wait on. A
 * callback stores its outcome and the test polls for it through eventually, under a time limit.
 * Where the callback may come from another thread, a mutex guards both the write and the poll.
 */
#include "support/SpeechRecognitionTesting.h"

#include "platform/speech/LoadedSpeechRecognition.h"
#include "support/Eventually.h"
#include "support/FakeSpeechModelEngine.h"
#include "tools/smart-notes/MeetingTranscriber.h"
#include "tools/smart-notes/WhisperTranscriber.h"

#include <QDir>

#include <sndfile.h>

// The handler keeps a bare pointer to this object, so the reports must outlive the recognition
// that calls it. Each call replaces result and error together, while calls keeps counting.
SpeechRecognition::ResultHandler SpeechRecognitionReports::handler() {
    return [this](const std::optional<SpeechRecognition::Result>& r, const std::optional<QString>& e) {
        std::lock_guard lock(mutex);
        ++calls;
        result = r;
        error = e;
    };
}

bool SpeechRecognitionReports::answered() {
    std::lock_guard lock(mutex);
    return calls > 0;
}

std::shared_ptr<SpeechRecognition::Recognizer> makeSpeechRecognizer(SpeechRecognition& recognition,
                                                                    const QString& locale) {
    std::mutex mutex;
    bool made = false;
    std::shared_ptr<SpeechRecognition::Recognizer> recognizer;
    recognition.makeRecognizer(locale, [&](std::shared_ptr<SpeechRecognition::Recognizer> r) {
        std::lock_guard lock(mutex);
        recognizer = std::move(r);
        // Set apart from the pointer, so a null recogniser also ends the wait instead of using up
        // the 60 seconds.
        made = true;
    });
    eventually(
        [&] {
            std::lock_guard lock(mutex);
            return made;
        },
        std::chrono::seconds(60));
    return recognizer;
}

const int SpeechRecognitionTest::kFormat = SF_FORMAT_CAF | SF_FORMAT_FLOAT;

void SpeechRecognitionTest::SetUp() {
    QDir().mkpath(logs.folder());
}

QString SpeechRecognitionTest::recording(const QString& name) const {
    return dir.filePath(name + ".caf");
}

std::optional<QList<TranscriptLine>> SpeechRecognitionTest::transcribe(const QString& file,
                                                                       std::chrono::seconds limit) {
    LoadedSpeechRecognition recognition;
    FakeSpeechModelEngine speech;
    WhisperTranscriber whisper(speech);
    QObject context;
    std::optional<QList<TranscriptLine>> lines;
    MeetingTranscriber::transcribe(file, std::nullopt, TranscriptionEngine::appleSpeech,
                                   {whisper, recognition}, &context,
                                   [&](QList<TranscriptLine> found) { lines = found; });
    eventually([&] { return lines.has_value(); }, limit);
    return lines;
}

std::pair<int, int> SpeechRecognitionTest::wordsSaid(const QList<TranscriptLine>& lines,
                                                     const QSet<QString>& said) {
    int known = 0;
    int total = 0;
    for (const TranscriptLine& line : lines) {
        for (QString word : line.text.split(u' ', Qt::SkipEmptyParts)) {
            word.remove(u'.');
            ++total;
            // The match is exact, case included: "ship it. Now" against {"ship", "it", "now"}
            // gives {2, 3}. A piece made only of full stops becomes empty but still counts in the
            // total.
            known += said.contains(word) ? 1 : 0;
        }
    }
    return {known, total};
}
