/*
 * Recognises US-English speech in audio files with PocketSphinx. Loading a model and decoding a
 * file are both jobs posted to one RecognitionThread, which the recognition object shares with its
 * recognisers, so callers don't wait for either. makeRecognizer loads a decoder there and wraps it
 * in a recogniser; recognize posts a decode and returns a task for following or cancelling it.
 * Callbacks run on that thread, except when a post is refused: then they run at once on the
 * caller's.
 */
#include "platform/speech/engine/PocketSphinxRecognition.h"

#include "ml/audio/SpeechAudio.h"
#include "platform/speech/engine/PocketSphinxDecoder.h"

#include <QFile>

#include <atomic>

namespace {

// Shared by the caller, who cancels and reads progress, and the job on the recognition thread,
// which polls the flag and stores the progress. Both fields are atomic because no lock guards
// them.
class CancellableTask : public SpeechRecognition::Task {
public:
    void cancel() override { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }
    double heardSeconds() const override { return m_heard; }
    void setHeard(double seconds) { m_heard = seconds; }

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<double> m_heard{0};
};

// Appends words as timed segments; a full stop on the last word of each utterance stands in for
// punctuation.
void append(SpeechRecognition::Transcription& to, std::vector<PocketSphinxDecoder::Word>::const_iterator from,
            std::vector<PocketSphinxDecoder::Word>::const_iterator end, bool punctuate) {
    for (; from != end; ++from) {
        QString text = QString::fromStdString(from->text);
        // The stop goes into the segment as well as the full string, so the two stay in step:
        // "hello" and an ending "world" give the segments "hello" and "world." and the string
        // "hello world."
        if (punctuate && from->endsUtterance)
            text += QLatin1Char('.');
        // Tests what is already there, not the loop position, so words added to an earlier partial
        // also get their space.
        if (!to.segments.isEmpty())
            to.formattedString += QLatin1Char(' ');
        to.formattedString += text;
        to.segments.append({text, from->start});
    }
}

SpeechRecognition::Transcription transcription(const std::vector<PocketSphinxDecoder::Word>& words,
                                               bool punctuate) {
    SpeechRecognition::Transcription result;
    append(result, words.begin(), words.end(), punctuate);
    return result;
}

class PocketSphinxRecognizer : public SpeechRecognition::Recognizer {
public:
    PocketSphinxRecognizer(std::shared_ptr<RecognitionThread> thread,
                           std::shared_ptr<PocketSphinxDecoder> decoder)
        : m_thread(std::move(thread))
        , m_decoder(std::move(decoder)) {}

    // False when the model did not load: the recogniser still exists then, and recognize reports
    // an error through its handler.
    bool isAvailable() const override { return m_decoder != nullptr; }
    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<SpeechRecognition::Task> recognize(const SpeechRecognition::Request& request,
                                                       SpeechRecognition::ResultHandler handler) override {
        auto task = std::make_shared<CancellableTask>();
        // A raw pointer, as a shared one would make a queued job a part owner of the thread that
        // runs it.
        RecognitionThread* thread = m_thread.get();
        const bool posted = m_thread->post([thread, decoder = m_decoder, task, request, handler] {
            if (!decoder) {
                handler(std::nullopt, QStringLiteral("the recogniser is not available"));
                return;
            }
            std::string error;
            std::unique_ptr<SpeechAudio> audio =
                SpeechAudio::open(QFile::encodeName(request.audioPath).toStdString(), &error);
            if (!audio) {
                handler(std::nullopt, QString::fromStdString(error));
                return;
            }
            // Asked between audio blocks, so either a cancelled task or a stopping thread ends the
            // decode before the end of the file.
            const auto stop = [thread, task] { return task->cancelled() || thread->stopping(); };
            SpeechRecognition::Transcription partial;
            // Captures locals by reference, which holds because decode calls it only before
            // returning.
            const auto progress = [&](double seconds, const std::vector<PocketSphinxDecoder::Word>& words) {
                // Stored before the early return, so the task's progress grows even when no
                // partial results are wanted.
                task->setHeard(seconds);
                if (!request.shouldReportPartialResults ||
                    words.size() == std::size_t(partial.segments.size()))
                    return;
                // Each word makes one segment and decode only adds words, so the segment count
                // marks where the new ones start: with 3 segments and 5 words, the words at index
                // 3 and 4 are appended.
                append(partial, words.begin() + partial.segments.size(), words.end(),
                       request.addsPunctuation);
                handler(SpeechRecognition::Result{false, partial}, std::nullopt);
            };
            const auto words = decoder->decode(*audio, stop, progress, &error);
            // Only failure or a stop gives no value; a file without speech gives an empty list,
            // and so a final result with empty text.
            if (!words) {
                handler(std::nullopt, QString::fromStdString(error));
                return;
            }
            // Built afresh from all the words: the partial stays empty when partials are off, and
            // decode may collect a last utterance after its final progress call.
            handler(SpeechRecognition::Result{true, transcription(*words, request.addsPunctuation)},
                    std::nullopt);
        });
        // The task is still returned, but its handler has already had its error.
        if (!posted)
            handler(std::nullopt, QStringLiteral("the recogniser has stopped"));
        return task;
    }

private:
    std::shared_ptr<RecognitionThread> m_thread;
    std::shared_ptr<PocketSphinxDecoder> m_decoder; // none when the model did not load
};

} // namespace

// LoadedSpeechRecognition names this function in a string, so the two must be renamed together.
SpeechRecognition* quinbleCreateSpeechRecognition(EngineLog log) {
    return new PocketSphinxRecognition(log, QUINBLE_POCKETSPHINX_MODELDIR);
}

PocketSphinxRecognition::PocketSphinxRecognition(EngineLog log, std::string modelDir)
    : m_log(log)
    , m_modelDir(std::move(modelDir))
    , m_thread(std::make_shared<RecognitionThread>()) {}

PocketSphinxRecognition::~PocketSphinxRecognition() {
    // Jobs from makeRecognizer use `this`, and recognisers may still share the thread, so dropping
    // the pointer alone would not end it.
    m_thread->stop();
}

void PocketSphinxRecognition::makeRecognizer(const QString& locale,
                                             std::function<void(std::shared_ptr<Recognizer>)> done) {
    // The match is exact: "en-GB" and "en_US" both get null.
    const bool english = locale == QLatin1String("en-US");
    const bool posted = m_thread->post([this, english, done] {
        if (!english) {
            done(nullptr);
            return;
        }
        std::string error;
        std::shared_ptr<PocketSphinxDecoder> decoder = PocketSphinxDecoder::load(m_modelDir, &error);
        // A failed load is logged but still yields a recogniser, with isAvailable false; null is
        // kept for another locale or a refused post.
        if (!decoder)
            m_log(QStringLiteral("Speech recogniser unavailable: ") + QString::fromStdString(error),
                  QStringLiteral("ERROR"));
        done(std::make_shared<PocketSphinxRecognizer>(m_thread, std::move(decoder)));
    });
    if (!posted)
        done(nullptr);
}
