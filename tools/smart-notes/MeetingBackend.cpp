/*
 * Joins the meeting pipeline to the recorder, the transcriber and the summarizer. A capture starts
 * on the caller's thread, but its stop, also after a failed start, runs on m_stops and answers
 * through this object. Interrupted recordings are turned into the same kind of output that a stop
 * gives, so both can be handled alike. Transcriptions share one cancel flag with
 * cancelTranscription, replaced at each run.
 */
#include "tools/smart-notes/MeetingBackend.h"

#include "core/FileLog.h"
#include "platform/audio/MicrophoneAccess.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/MeetingRecorder.h"
#include "tools/smart-notes/MeetingTranscriber.h"

#include <QFile>

#include <algorithm>

namespace {

// A running recorder; its stop waits for the writer, so it runs on the backend's worker.
class RecorderCapture : public MeetingPipeline::Capture {
public:
    // Keeps a reference to the backend's worker, so stop may be called only while the backend
    // lives.
    RecorderCapture(std::shared_ptr<MeetingRecorder> recorder, ModelWorker& worker, QObject* context)
        : m_recorder(std::move(recorder))
        , m_worker(worker)
        , m_context(context) {}

    void setStartedAt(std::chrono::steady_clock::time_point at) override { m_recorder->setStartedAt(at); }
    std::optional<QString> failure() const override { return m_recorder->failure(); }
    void stop(std::function<void(MeetingPipeline::Output)> done) override {
        // The step has its own share of the recorder, so the capture may be destroyed before the
        // stop is through.
        m_worker.run([recorder = m_recorder, context = QPointer<QObject>(m_context), done = std::move(done)] {
            const MeetingRecorder::Output output = recorder->stop();
            ModelWorker::answer(context, [done, output] {
                done({output.systemURL, output.micURL, output.duration, output.claim});
            });
        });
    }

private:
    std::shared_ptr<MeetingRecorder> m_recorder;
    ModelWorker& m_worker;
    QObject* m_context;
};

} // namespace

// The microphone goes first, and system audio is tried only once it runs; a capture is handed over
// only when both have started.
void MeetingBackend::startCapture(std::function<void(Started)> done) {
    auto recorder = std::make_shared<MeetingRecorder>(m_ports.audioCapture, m_ports.clock);
    std::optional<MeetingRecorder::Error> error = recorder->startMic();
    if (!error)
        error = recorder->startSystem();
    if (!error) {
        auto capture = std::make_shared<RecorderCapture>(recorder, m_stops, this);
        // A lambda that holds a unique_ptr cannot be copied, as a std::function requires. It
        // therefore carries a shared_ptr and makes the unique_ptr when it runs; both captures
        // point to the same recorder.
        ModelWorker::answer(this, [done = std::move(done), capture]() mutable {
            done(Started{std::make_unique<RecorderCapture>(*capture), {}});
        });
        return;
    }
    // What the failed start made is released by a stop; its files stay where the recorder put them.
    const QString text = error->description;
    const bool fileError = error->isFileError();
    // The failure is reported only after the stop has returned, so a caller that tries again at
    // once does not meet a half-started recorder.
    m_stops.run([context = QPointer<QObject>(this), recorder, text, fileError, done = std::move(done)] {
        recorder->stop();
        ModelWorker::answer(context, [done, text, fileError] { done(Started{nullptr, text, fileError}); });
    });
}

QList<MeetingPipeline::Output> MeetingBackend::leftovers() {
    QList<Output> found;
    for (std::shared_ptr<CaptureClaim>& claim : CaptureClaim::leftovers()) {
        Output output;
        for (const QString& file : claim->files()) {
            // The files run side by side, so the longest counts, not the sum: 60 s and 61.5 s give
            // 61.5 s. A file that cannot be read counts as 0.
            output.duration = std::max(output.duration, CaptureFile::seconds(file));
            (CaptureFile::isSystemAudio(file) ? output.systemPath : output.micPath) = file;
        }
        // Exactly 1 s is kept; files of 0.4 s and 0.9 s give 0.9 s and are removed.
        if (output.duration < 1) {
            const QStringList files = claim->files();
            for (const QString& file : files)
                QFile::remove(file);
            if (!files.isEmpty())
                appLog(QStringLiteral("Smart Notes: removed an interrupted recording under a second long: ") +
                       claim->path());
            continue;
        }
        appLog(QStringLiteral("Smart Notes: recovering an interrupted recording of %1 s: ")
                   .arg(qint64(output.duration)) +
               claim->path());
        // Must come before the claim is moved out below, which leaves the pointer null. With a
        // last write at 10:30:00 and 600 s of audio, the start is 10:20:00.
        output.startedAt = CaptureFile::startOf(claim->files(), output.duration);
        output.claim = std::move(claim);
        found.append(output);
    }
    return found;
}

// The chat model holder keeps references to the runtime, the hub and the tokenizer files, so these
// must outlive the backend.
MeetingBackend::MeetingBackend(const AppPorts& ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
    , m_whisper(ports.speechModels)
    , m_mlx(ports.chatRuntime, ports.modelHub, ports.tokenizerFiles) {}

MeetingBackend::~MeetingBackend() = default;

void MeetingBackend::authorizeSpeech(std::function<void(bool)> done) {
    MeetingTranscriber::authorize(m_ports.speechRecognition, this, std::move(done));
}

void MeetingBackend::requestMicrophone(std::function<void(bool)> done) {
    m_ports.microphoneAccess.request(std::move(done));
}

void MeetingBackend::transcribe(const std::optional<QString>& systemPath,
                                const std::optional<QString>& micPath, TranscriptionEngine engine,
                                std::function<void(int, double)> heard,
                                std::function<void(QList<TranscriptLine>)> done) {
    // A new flag, not the old one reset: an earlier run that still holds its flag goes on reading
    // it as cancelled.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    MeetingTranscriber::transcribe(
        systemPath, micPath, engine,
        {m_whisper, m_ports.speechRecognition, MeetingTranscriber::kRecognitionTimeout, m_cancelled}, this,
        std::move(done), std::move(heard));
}

// Only raises the flag of the latest run and returns without waiting for it to end. Before the
// first transcription there is no flag and nothing happens.
void MeetingBackend::cancelTranscription() {
    if (m_cancelled)
        *m_cancelled = true;
}

// No cancel flag goes along, so cancelTranscription has no effect on a summary.
void MeetingBackend::summarize(const QString& transcript, MeetingSummarizer::Engine engine,
                               std::function<void(MeetingSummary)> done) {
    MeetingSummarizer::summarize(transcript, engine,
                                 {m_mlx, m_ports.systemLanguageModel, m_ports.lexicalTagger}, this,
                                 std::move(done));
}
