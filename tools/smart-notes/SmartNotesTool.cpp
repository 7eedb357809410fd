#include "tools/smart-notes/SmartNotesTool.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/links/LinkOpener.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/RecordingKeeper.h"
#include "tools/smart-notes/WhisperTranscriber.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <cmath>

namespace {

const QString kEngineKey = QStringLiteral("notes.engine");
const QString kTranscriptionKey = QStringLiteral("notes.tx");
const QString kKeepKey = QStringLiteral("notes.keep");
const QString kMemoryPolicyKey = QStringLiteral("notes.memoryPolicy.v2");
const QString kInitialProcessingMessage = QStringLiteral("Transcribing & summarizing…");
const QString kWhisperFailed = QStringLiteral("Whisper unavailable; using PocketSphinx fallback");
const QString kGemmaFailed = QStringLiteral("Gemma unavailable; using extractive summary fallback");

using Case = ModelStatus::Case;

// The moment of keeping, as a folder name: 2025-03-04T10-15-30Z.
QString stampFolderName(const QDateTime& now) {
    QDateTime utc = now.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate).replace(QLatin1Char(':'), QLatin1Char('-'));
}

} // namespace

// What one processing or re-summary keeps for itself, so the page's opening or deleting of other
// meetings meanwhile never changes what it saves.
struct SmartNotesTool::Run {
    QString title;
    std::optional<QUuid> sessionID;
    MeetingPipeline::Output output;
    std::optional<QString> failure; // why the capture ended by itself
    QList<TranscriptLine> lines;
    MeetingSummary summary;
};

SmartNotesTool::SmartNotesTool(const Services& services, QObject* parent)
    : QuinbleTool(ToolID::smartNotes, parent)
    , m_defaults(services.defaults)
    , m_clock(services.clock)
    , m_links(services.links)
    , m_pipeline(services.pipeline)
    , m_whisper(services.whisper)
    , m_mlx(services.mlx)
    , m_speechUsageDescription(services.speechUsageDescription)
    , m_processingMessage(kInitialProcessingMessage)
    , m_meetingTitle(QStringLiteral("Meeting"))
    , m_intelligenceEngine(
          MeetingSummarizer::engineFromRawValue(m_defaults.string(kEngineKey).value_or(QString()))
              .value_or(MeetingSummarizer::Engine::appleIntelligence))
    , m_transcriptionEngine(
          transcriptionEngineFromRaw(m_defaults.string(kTranscriptionKey).value_or(QString()))
              .value_or(TranscriptionEngine::appleSpeech))
    , m_keepRecordings(defaultsBool(m_defaults, kKeepKey, false)) {
    applyMemoryPolicy();
    m_sessions = MeetingSession::loadAll();
    m_leftovers = m_pipeline.leftovers();
    recoverNext();
}

SmartNotesTool::~SmartNotesTool() = default;

void SmartNotesTool::applyMemoryPolicy() {
    if (defaultsBool(m_defaults, kMemoryPolicyKey, false))
        return;
    if (m_transcriptionEngine == TranscriptionEngine::whisper) {
        setTranscriptionEngine(TranscriptionEngine::appleSpeech);
        m_defaults.setString(kTranscriptionKey, rawValue(TranscriptionEngine::appleSpeech));
    }
    if (m_intelligenceEngine != MeetingSummarizer::Engine::appleIntelligence) {
        setIntelligenceEngine(MeetingSummarizer::Engine::appleIntelligence);
        m_defaults.setString(kEngineKey,
                             MeetingSummarizer::rawValue(MeetingSummarizer::Engine::appleIntelligence));
    }
    m_defaults.setBool(kMemoryPolicyKey, true);
}

// ---- observed fields

// Observers hear of real changes only; a NaN never equals itself, so it always counts as one.
template <typename T> void SmartNotesTool::assign(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    emit changed();
}

void SmartNotesTool::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    emit changed();
    emit stateChanged(state);
}

void SmartNotesTool::setElapsed(double elapsed) {
    assign(m_elapsed, elapsed);
}
void SmartNotesTool::setTranscript(const QList<TranscriptLine>& transcript) {
    assign(m_transcript, transcript);
}
void SmartNotesTool::setSummary(const std::optional<MeetingSummary>& summary) {
    assign(m_summary, summary);
}
void SmartNotesTool::setErrorMessage(const std::optional<QString>& message) {
    assign(m_errorMessage, message);
}
void SmartNotesTool::setProcessingMessage(const QString& message) {
    assign(m_processingMessage, message);
}
void SmartNotesTool::setMeetingTitle(const QString& title) {
    assign(m_meetingTitle, title);
}
void SmartNotesTool::setWhisperStatus(const ModelStatus& status) {
    assign(m_whisperStatus, status);
}
void SmartNotesTool::setMlxStatus(const ModelStatus& status) {
    assign(m_mlxStatus, status);
}
void SmartNotesTool::setSessions(const QList<MeetingSession>& sessions) {
    assign(m_sessions, sessions);
}

void SmartNotesTool::setIntelligenceEngine(MeetingSummarizer::Engine engine) {
    const bool isChange = engine != m_intelligenceEngine;
    assign(m_intelligenceEngine, engine);
    m_defaults.setString(kEngineKey, MeetingSummarizer::rawValue(engine));
    if (!isChange)
        return;
    setMlxStatus(ModelStatus::notLoaded());
    m_mlx.unload(this, [] {});
}

void SmartNotesTool::setTranscriptionEngine(TranscriptionEngine engine) {
    const bool isChange = engine != m_transcriptionEngine;
    assign(m_transcriptionEngine, engine);
    m_defaults.setString(kTranscriptionKey, rawValue(engine));
    if (!isChange)
        return;
    setWhisperStatus(ModelStatus::notLoaded());
    m_whisper.unload(this, [] {});
}

void SmartNotesTool::setKeepRecordings(bool keep) {
    assign(m_keepRecordings, keep);
    m_defaults.setBool(kKeepKey, keep);
}

// ---- tool interface

QString SmartNotesTool::elapsedText() const {
    const double whole = std::isfinite(m_elapsed) ? std::trunc(m_elapsed) : 0;
    const auto seconds = static_cast<long long>(whole);
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

QString SmartNotesTool::status() const {
    switch (m_state) {
    case State::idle:
        return QStringLiteral("Record & summarize a meeting");
    case State::recording:
        return QStringLiteral("Recording · ") + elapsedText();
    case State::processing:
        return kInitialProcessingMessage;
    case State::done:
        return m_summary ? QStringLiteral("Notes ready") : QStringLiteral("Ready");
    }
    Q_UNREACHABLE();
}

QColor SmartNotesTool::statusColor() const {
    return m_state == State::recording ? Theme::redSoft : Theme::textMuted;
}

void SmartNotesTool::setActive(bool on) {
    if (on)
        start();
    else
        stop();
}

// ---- recording

void SmartNotesTool::start() {
    // One start at a time: a capture that runs or is about to is what was asked for.
    if (m_state == State::recording || m_starting)
        return;
    // None while an earlier recording or re-summary is still worked on, and the page says so.
    if (m_state == State::processing || m_busy) {
        setErrorMessage(QStringLiteral("Smart Notes is still finishing the last meeting. Start again when "
                                       "it’s done."));
        return;
    }
    m_busy = true;
    m_starting = true;
    setErrorMessage(std::nullopt);
    setTranscript({});
    setSummary(std::nullopt);
    startRecording();
}

void SmartNotesTool::startRecording() {
    auto askMicrophone = [this] {
        m_pipeline.requestMicrophone([this](bool granted) {
            if (!granted) {
                setErrorMessage(QStringLiteral(
                    "Microphone access is needed. Check that a microphone is connected and not muted."));
                setState(State::idle);
                m_busy = false;
                m_starting = false;
                return;
            }
            m_pipeline.startCapture(
                [this](MeetingPipeline::Started started) { captureStarted(std::move(started)); });
        });
    };
    if (m_speechUsageDescription.isEmpty()) {
        appLog(QStringLiteral("Smart Notes: missing NSSpeechRecognitionUsageDescription; skipping speech "
                              "authorization request"),
               QStringLiteral("ERROR"));
        askMicrophone();
        return;
    }
    m_pipeline.authorizeSpeech([askMicrophone](bool) { askMicrophone(); });
}

void SmartNotesTool::captureStarted(MeetingPipeline::Started started) {
    if (!started.capture) {
        setErrorMessage(
            started.error +
            QStringLiteral(" Check that the sound server is running and a microphone is connected."));
        setState(State::idle);
        m_busy = false;
        m_starting = false;
        return;
    }
    m_starting = false;
    started.capture->setStartedAt(m_clock.monotonicNow());
    m_recorder = std::move(started.capture);
    m_startedAt = m_clock.monotonicNow();
    setElapsed(0);
    setState(State::recording);
    m_timer = m_clock.repeat(std::chrono::seconds(1), [this] { tick(); });
}

void SmartNotesTool::tick() {
    // A capture that cannot go on is not shown as going on.
    if (const std::optional<QString> failure = m_recorder ? m_recorder->failure() : std::nullopt) {
        setErrorMessage(failure);
        stop();
        return;
    }
    if (m_startedAt)
        setElapsed(std::chrono::duration<double>(m_clock.monotonicNow() - *m_startedAt).count());
}

void SmartNotesTool::stop() {
    if (m_state != State::recording || !m_recorder)
        return;
    m_timer.reset();
    setState(State::processing);
    process(std::shared_ptr<MeetingPipeline::Capture>(std::move(m_recorder)));
}

void SmartNotesTool::process(std::shared_ptr<MeetingPipeline::Capture> capture) {
    auto run = std::make_shared<Run>();
    run->title = m_meetingTitle;
    run->failure = capture->failure();
    capture->stop([this, run, capture](MeetingPipeline::Output output) {
        run->output = std::move(output);
        transcribeRecording(run);
    });
}

// A recording that a process left behind is processed like a stopped one, one at a time, whenever
// nothing else is under way.
void SmartNotesTool::recoverNext() {
    if (m_leftovers.isEmpty() || m_busy)
        return;
    m_busy = true;
    setState(State::processing);
    auto run = std::make_shared<Run>();
    run->title = m_meetingTitle;
    run->output = m_leftovers.takeFirst();
    transcribeRecording(run);
}

void SmartNotesTool::transcribeRecording(const std::shared_ptr<Run>& run) {
    if (m_transcriptionEngine != TranscriptionEngine::whisper) {
        transcribeStep(run);
        return;
    }
    setProcessingMessage(QStringLiteral("Loading Whisper…"));
    ensureWhisperLoaded([this, run](bool loaded) {
        if (!loaded)
            setErrorMessage(
                QStringLiteral("Whisper was unavailable, so this recording used PocketSphinx fallback."));
        transcribeStep(run);
    });
}

void SmartNotesTool::transcribeStep(const std::shared_ptr<Run>& run) {
    setProcessingMessage(QStringLiteral("Transcribing audio…"));
    m_pipeline.transcribe(run->output.systemPath, run->output.micPath, m_transcriptionEngine,
                          [this, run](QList<TranscriptLine> lines) {
                              run->lines = std::move(lines);
                              setTranscript(run->lines);
                              summarizeStep(
                                  run,
                                  QStringLiteral("Gemma was unavailable, so this recording used the "
                                                 "extractive summary fallback."),
                                  [this, run](MeetingSummary summary) {
                                      run->summary = std::move(summary);
                                      finishRecording(run);
                                  });
                          });
}

void SmartNotesTool::summarizeStep(const std::shared_ptr<Run>& run, const QString& fallbackMessage,
                                   std::function<void(MeetingSummary)> done) {
    const QString text = summaryInput(run->lines);
    auto summarize = [this, text, done = std::move(done)] {
        setProcessingMessage(QStringLiteral("Summarizing notes…"));
        m_pipeline.summarize(text, m_intelligenceEngine, done);
    };
    if (m_intelligenceEngine == MeetingSummarizer::Engine::appleIntelligence) {
        summarize();
        return;
    }
    setProcessingMessage(QStringLiteral("Loading ") + MeetingSummarizer::rawValue(m_intelligenceEngine) +
                         QStringLiteral("…"));
    ensureGemmaLoaded([this, fallbackMessage, summarize](bool loaded) {
        if (!loaded)
            setErrorMessage(fallbackMessage);
        summarize();
    });
}

void SmartNotesTool::finishRecording(const std::shared_ptr<Run>& run) {
    // The result replaces whatever was opened meanwhile, under its own title.
    setTranscript(run->lines);
    setSummary(run->summary);
    setMeetingTitle(run->title);
    setState(State::done);
    setProcessingMessage(kInitialProcessingMessage);
    showRunError(run->failure, m_errorMessage);
    const std::optional<QString> saveError = saveSession(*run);
    // Audio of a meeting that could not be saved is all that is left of it.
    disposeAudio(*run, m_keepRecordings || saveError, saveError);
    unloadModels();
}

void SmartNotesTool::showRunError(const std::optional<QString>& failure,
                                  const std::optional<QString>& message) {
    QStringList parts;
    if (failure)
        parts.append(*failure);
    if (message && message != failure)
        parts.append(*message);
    setErrorMessage(parts.isEmpty() ? std::nullopt : std::optional(parts.join(QLatin1Char(' '))));
}

std::optional<QString> SmartNotesTool::saveSession(const Run& run) {
    if (run.lines.isEmpty())
        return std::nullopt;
    const MeetingSession session{QUuid::createUuid(), m_clock.now(), run.title,
                                 run.output.duration, run.lines,     run.summary};
    m_currentSessionID = session.id;
    const std::optional<QString> error = store(session);
    setSessions(MeetingSession::loadAll());
    return error;
}

std::optional<QString> SmartNotesTool::store(const MeetingSession& session) {
    QString error;
    if (MeetingSession::save(session, &error))
        return std::nullopt;
    appLog(QStringLiteral("Smart Notes: could not save \"") + session.title + QStringLiteral("\": ") + error,
           QStringLiteral("ERROR"));
    return error;
}

void SmartNotesTool::disposeAudio(const Run& run, bool keep, const std::optional<QString>& saveError) {
    QStringList paths;
    for (const std::optional<QString>& path : {run.output.systemPath, run.output.micPath})
        if (path)
            paths.append(*path);
    if (saveError)
        showRunError(run.failure,
                     QStringLiteral("Couldn’t save this meeting: ") + *saveError + QLatin1Char('.'));
    if (!keep || paths.isEmpty()) {
        for (const QString& path : paths)
            QFile::remove(path);
        return;
    }
    const QString folder =
        MeetingSession::recordingsFolder() + QLatin1Char('/') + stampFolderName(m_clock.now());
    // The files stay claimed until they have moved or been set aside. The page then says where the
    // audio is, unless another meeting was opened meanwhile.
    m_files.run([this, context = QPointer<QObject>(this), paths, folder, claim = run.output.claim,
                 failure = run.failure, saveError, sessionID = m_currentSessionID] {
        const QStringList where = RecordingKeeper::keep(paths, folder, claim.get());
        if (!saveError && where == QStringList{folder})
            return;
        const QString place =
            QStringLiteral("Its audio is kept in ") + where.join(QStringLiteral(" and ")) + QLatin1Char('.');
        const QString message =
            saveError
                ? QStringLiteral("Couldn’t save this meeting: ") + *saveError + QStringLiteral(". ") + place
                : QStringLiteral("Couldn’t move the audio to the recordings folder. ") + place;
        ModelWorker::answer(context, [this, failure, message, sessionID] {
            if (m_currentSessionID == sessionID)
                showRunError(failure, message);
        });
    });
}

// The work ends here: until both models are unloaded no new recording or re-summary starts, so an
// unload can never take away a model that the next one has just loaded.
void SmartNotesTool::unloadModels() {
    m_whisper.unload(this, [this] {
        m_mlx.unload(this, [this] {
            if (m_whisperStatus.is(Case::ready))
                setWhisperStatus(ModelStatus::cached());
            if (m_mlxStatus.is(Case::ready))
                setMlxStatus(ModelStatus::cached());
            m_busy = false;
            recoverNext();
        });
    });
}

// ---- local models

std::function<void(double)> SmartNotesTool::progressHandler(bool forWhisper) {
    // Called on the holder's thread. Only a download under way shows progress, so a report that
    // arrives after the answer cannot bring "Downloading" back.
    return [this, forWhisper](double fraction) {
        QMetaObject::invokeMethod(
            this,
            [this, forWhisper, fraction] {
                const ModelStatus& status = forWhisper ? m_whisperStatus : m_mlxStatus;
                if (!status.is(Case::downloading))
                    return;
                if (forWhisper)
                    setWhisperStatus(ModelStatus::downloading(fraction));
                else
                    setMlxStatus(ModelStatus::downloading(fraction));
            },
            Qt::QueuedConnection);
    };
}

void SmartNotesTool::ensureWhisperLoaded(std::function<void(bool)> done) {
    if (m_transcriptionEngine != TranscriptionEngine::whisper) {
        done(true);
        return;
    }
    if (m_whisper.status().is(Case::ready)) {
        setWhisperStatus(ModelStatus::ready());
        done(true);
        return;
    }
    // A download from the page keeps the fraction it has reached; the load does not wait for it.
    if (!m_whisperStatus.is(Case::downloading))
        setWhisperStatus(ModelStatus::downloading(0));
    m_whisper.load(progressHandler(true), this, [this, done = std::move(done)](bool loaded) {
        if (loaded)
            setWhisperStatus(ModelStatus::ready());
        else if (!m_whisper.status().is(Case::downloading))
            setWhisperStatus(ModelStatus::failed(kWhisperFailed));
        done(loaded);
    });
}

void SmartNotesTool::ensureGemmaLoaded(std::function<void(bool)> done) {
    const std::optional<MLXSummarizer::Variant> variant = MeetingSummarizer::variant(m_intelligenceEngine);
    if (!variant) {
        done(true);
        return;
    }
    if (!m_mlxStatus.is(Case::downloading))
        setMlxStatus(ModelStatus::downloading(0));
    m_mlx.load(*variant, this, [this, done = std::move(done)](bool loaded) {
        if (loaded)
            setMlxStatus(ModelStatus::ready());
        else if (!m_mlx.status().is(Case::downloading))
            setMlxStatus(ModelStatus::failed(kGemmaFailed));
        done(loaded);
    });
}

void SmartNotesTool::downloadWhisper(std::function<void(bool)> done) {
    if (!done)
        done = [](bool) {};
    if (m_transcriptionEngine != TranscriptionEngine::whisper) {
        QMetaObject::invokeMethod(
            this, [done] { done(true); }, Qt::QueuedConnection);
        return;
    }
    setWhisperStatus(ModelStatus::downloading(0));
    m_whisper.prepare(progressHandler(true), this, [this, done](bool fetched) {
        setWhisperStatus(fetched ? ModelStatus::cached() : ModelStatus::failed(kWhisperFailed));
        done(fetched);
    });
}

void SmartNotesTool::downloadGemma(std::function<void(bool)> done) {
    if (!done)
        done = [](bool) {};
    const std::optional<MLXSummarizer::Variant> variant = MeetingSummarizer::variant(m_intelligenceEngine);
    if (!variant) {
        QMetaObject::invokeMethod(
            this, [done] { done(true); }, Qt::QueuedConnection);
        return;
    }
    setMlxStatus(ModelStatus::downloading(0));
    m_mlx.cache(*variant, progressHandler(false), this, [this, done](bool fetched) {
        setMlxStatus(fetched ? ModelStatus::cached() : ModelStatus::failed(kGemmaFailed));
        done(fetched);
    });
}

// ---- saved meetings

void SmartNotesTool::resummarize() {
    // Refused while a recording is processed: it would write into whichever meeting is open at its end.
    if (m_transcript.isEmpty() || m_busy || m_state == State::processing)
        return;
    m_busy = true;
    setState(State::processing);
    auto run = std::make_shared<Run>();
    run->title = m_meetingTitle;
    run->sessionID = m_currentSessionID;
    run->lines = m_transcript;
    summarizeStep(
        run, QStringLiteral("Gemma was unavailable, so re-summarize used the extractive summary fallback."),
        [this, run](MeetingSummary summary) {
            run->summary = std::move(summary);
            finishResummary(run);
        });
}

void SmartNotesTool::finishResummary(const std::shared_ptr<Run>& run) {
    setTranscript(run->lines);
    setSummary(run->summary);
    setMeetingTitle(run->title);
    m_currentSessionID = run->sessionID;
    setState(State::done);
    setProcessingMessage(kInitialProcessingMessage);
    if (run->sessionID) {
        for (const MeetingSession& session : m_sessions) {
            if (session.id != *run->sessionID)
                continue;
            if (const std::optional<QString> error = store(session.withSummary(run->summary)))
                setErrorMessage(QStringLiteral("Couldn’t save the new summary: ") + *error +
                                QLatin1Char('.'));
            setSessions(MeetingSession::loadAll());
            break;
        }
    }
    unloadModels();
}

void SmartNotesTool::openSession(const MeetingSession& session) {
    if (m_state == State::recording)
        return;
    setTranscript(session.transcript);
    setSummary(session.summary);
    setMeetingTitle(session.title);
    m_currentSessionID = session.id;
    setErrorMessage(std::nullopt);
    setState(State::done);
}

void SmartNotesTool::deleteSession(const MeetingSession& session) {
    MeetingSession::remove(session.id);
    if (m_currentSessionID == session.id)
        newRecording();
    setSessions(MeetingSession::loadAll());
}

void SmartNotesTool::newRecording() {
    if (m_state == State::recording)
        return;
    setState(State::idle);
    setTranscript({});
    setSummary(std::nullopt);
    setErrorMessage(std::nullopt);
    m_currentSessionID.reset();
}

QString SmartNotesTool::summaryInput(const QList<TranscriptLine>& lines) {
    QStringList texts;
    for (const TranscriptLine& line : lines)
        texts.append(line.speaker + QStringLiteral(": ") + line.text);
    return texts.join(QLatin1Char('\n'));
}

void SmartNotesTool::copySummary() {
    if (!m_summary)
        return;
    QString text = m_meetingTitle + QStringLiteral("\n\n") + m_summary->summary + QLatin1Char('\n');
    if (!m_summary->actionItems.isEmpty()) {
        QStringList items;
        for (const QString& item : m_summary->actionItems)
            items.append(QStringLiteral("- ") + item);
        text += QStringLiteral("\nAction items:\n") + items.join(QLatin1Char('\n'));
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void SmartNotesTool::showRecordingsFolder() {
    const QString folder = MeetingSession::recordingsFolder();
    MeetingSession::makePrivateFolder(folder);
    m_links.open(QUrl::fromLocalFile(folder));
}
