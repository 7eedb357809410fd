#include "tools/smart-notes/SmartNotesTool.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/links/LinkOpener.h"
#include "tools/smart-notes/CaptureClaim.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/RecordingKeeper.h"
#include "tools/smart-notes/WhisperTranscriber.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>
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

QStringList audioOf(const MeetingPipeline::Output& output) {
    QStringList paths;
    for (const std::optional<QString>& path : {output.systemPath, output.micPath})
        if (path)
            paths.append(*path);
    return paths;
}

// What the page says while a meeting that a process left behind is processed.
QString interruptedMessage(double seconds, double fraction) {
    const qint64 minutes = std::max<qint64>(1, std::llround(seconds / 60));
    return QStringLiteral("Processing an interrupted meeting of %1 %2… %3%")
        .arg(minutes)
        .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"))
        .arg(qint64(std::clamp(fraction, 0.0, 1.0) * 100));
}

} // namespace

// What one processing or re-summary keeps for itself, so the page's opening or deleting of other
// meetings meanwhile never changes what it saves.
struct SmartNotesTool::Run {
    QUuid id = QUuid::createUuid(); // of the session it becomes
    QString title;
    QDateTime date;                 // when its recording began
    std::optional<QUuid> sessionID; // a re-summary's meeting
    MeetingPipeline::Output output;
    bool stopped = false;           // its files are closed: it can be processed
    bool recovered = false;         // a process that ended left it behind
    bool transcribed = false;       // kept unsaved with its transcript and summary: only the save is left
    bool heard = false;             // its transcription has answered
    bool cancelled = false;         // the user stopped its processing
    std::optional<QString> failure; // why the capture ended by itself
    std::optional<QString> notice;  // a fallback answered for the chosen engine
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
    // What earlier launches could not save, then what they left behind, oldest first.
    for (const UnsavedMeeting& meeting : UnsavedMeeting::all())
        enqueueUnsaved(meeting);
    for (const MeetingPipeline::Output& output : m_pipeline.leftovers()) {
        auto run = std::make_shared<Run>();
        run->title = m_meetingTitle;
        run->date = output.startedAt.isValid() ? output.startedAt : m_clock.now();
        run->output = output;
        run->stopped = true;
        run->recovered = true;
        enqueue(run);
    }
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

bool SmartNotesTool::isBusy() const {
    return m_starting || m_recorder || m_working || !m_queue.isEmpty();
}

void SmartNotesTool::start(std::function<void(std::optional<QString>)> outcome) {
    // One start at a time: a capture that runs or is about to is what was asked for.
    if (m_state == State::recording || m_starting) {
        if (outcome)
            outcome(std::nullopt);
        return;
    }
    // A meeting still being processed goes on meanwhile; the new one waits its turn after it.
    m_starting = true;
    m_stopWhenStarted = false;
    m_startOutcome = std::move(outcome);
    setErrorMessage(std::nullopt);
    setTranscript({});
    setSummary(std::nullopt);
    startRecording();
}

void SmartNotesTool::startRecording() {
    auto askMicrophone = [this] {
        m_pipeline.requestMicrophone([this](bool granted) {
            if (!granted) {
                startFailed(QStringLiteral(
                    "Microphone access is needed. Check that a microphone is connected and not muted."));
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

void SmartNotesTool::startFailed(const QString& message) {
    m_starting = false;
    m_stopWhenStarted = false;
    appLog(QStringLiteral("Smart Notes: could not start recording: ") + message, QStringLiteral("ERROR"));
    setErrorMessage(message);
    if (!m_working && m_queue.isEmpty())
        setState(State::idle);
    if (auto outcome = std::exchange(m_startOutcome, {}))
        outcome(message);
    emit frontWanted();
}

void SmartNotesTool::captureStarted(MeetingPipeline::Started started) {
    if (!started.capture) {
        startFailed(started.error +
                    QStringLiteral(" Check that the sound server is running and a microphone is connected."));
        return;
    }
    m_starting = false;
    started.capture->setStartedAt(m_clock.monotonicNow());
    m_recorder = std::move(started.capture);
    m_startedAt = m_clock.monotonicNow();
    m_recordingDate = m_clock.now();
    setElapsed(0);
    setState(State::recording);
    m_timer = m_clock.repeat(std::chrono::seconds(1), [this] { tick(); });
    if (auto outcome = std::exchange(m_startOutcome, {}))
        outcome(std::nullopt);
    // A stop pressed while the capture was starting ends it now.
    if (std::exchange(m_stopWhenStarted, false))
        stop();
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
    if (m_starting) {
        m_stopWhenStarted = true;
        return;
    }
    if (m_state != State::recording || !m_recorder)
        return;
    m_timer.reset();
    std::shared_ptr<MeetingPipeline::Capture> capture(std::move(m_recorder));
    auto run = std::make_shared<Run>();
    run->title = m_meetingTitle;
    run->date = m_recordingDate;
    run->failure = capture->failure();
    enqueue(run);
    capture->stop([this, run, capture](MeetingPipeline::Output output) {
        run->output = std::move(output);
        run->stopped = true;
        processNext();
    });
}

// Recordings are processed one at a time, in the order they ended.
void SmartNotesTool::enqueue(const std::shared_ptr<Run>& run) {
    m_queue.append(run);
    if (!m_recorder)
        setState(State::processing);
    processNext();
}

// A meeting that an earlier launch could not save: only saved again when its transcript was kept
// with it, else transcribed again like a recording left behind.
void SmartNotesTool::enqueueUnsaved(const UnsavedMeeting& meeting) {
    auto run = std::make_shared<Run>();
    run->title = m_meetingTitle;
    run->date = meeting.date.isValid() ? meeting.date : m_clock.now();
    run->output.duration = meeting.duration;
    run->output.claim = meeting.claim;
    for (const QString& file : meeting.audio)
        (CaptureFile::isSystemAudio(file) ? run->output.systemPath : run->output.micPath) = file;
    run->stopped = true;
    run->recovered = !meeting.session;
    if (meeting.session) {
        run->id = meeting.session->id;
        run->title = meeting.session->title;
        run->lines = meeting.session->transcript;
        run->summary = meeting.session->summary;
        run->transcribed = true;
    }
    enqueue(run);
}

void SmartNotesTool::processNext() {
    if (m_working)
        return;
    // The last meeting went unseen (a capture was starting) and none is left: nothing is processed.
    if (m_queue.isEmpty() && m_state == State::processing && !isCapturing())
        setState(State::idle);
    if (m_queue.isEmpty() || !m_queue.first()->stopped)
        return;
    m_working = true;
    const std::shared_ptr<Run> run = m_queue.takeFirst();
    m_current = run;
    if (run->transcribed)
        finishRecording(run);
    else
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
            notice(*run,
                   QStringLiteral("Whisper was unavailable, so this recording used PocketSphinx fallback."));
        transcribeStep(run);
    });
}

void SmartNotesTool::transcribeStep(const std::shared_ptr<Run>& run) {
    if (run->cancelled) {
        keepCancelled(run);
        return;
    }
    setProcessingMessage(run->recovered ? interruptedMessage(run->output.duration, 0)
                                        : QStringLiteral("Transcribing audio…"));
    const int files = int(audioOf(run->output).size());
    // A meeting left behind may be long: its progress shows, file by file.
    auto heard = [this, run, files](int file, double seconds) {
        if (run->recovered && run->output.duration > 0)
            setProcessingMessage(
                interruptedMessage(run->output.duration,
                                   (file * run->output.duration + std::min(seconds, run->output.duration)) /
                                       (files * run->output.duration)));
    };
    m_pipeline.transcribe(run->output.systemPath, run->output.micPath, m_transcriptionEngine, heard,
                          [this, run](QList<TranscriptLine> lines) {
                              run->heard = true;
                              if (run->cancelled) {
                                  keepCancelled(run);
                                  return;
                              }
                              run->lines = std::move(lines);
                              if (!isCapturing())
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
    ensureGemmaLoaded([this, run, fallbackMessage, summarize](bool loaded) {
        if (!loaded)
            notice(*run, fallbackMessage);
        summarize();
    });
}

void SmartNotesTool::notice(Run& run, const QString& message) {
    run.notice = message;
    // Said at once, unless the page shows another meeting being recorded.
    if (!isCapturing())
        setErrorMessage(message);
}

bool SmartNotesTool::canCancel() const {
    return m_current && !m_current->transcribed && !m_current->heard && !m_current->cancelled;
}

void SmartNotesTool::cancelProcessing() {
    if (!canCancel())
        return;
    m_current->cancelled = true;
    m_pipeline.cancelTranscription();
    emit changed();
}

// A meeting whose processing was stopped is kept unsaved with its audio, listed with Save, which
// transcribes it later.
void SmartNotesTool::keepCancelled(const std::shared_ptr<Run>& run) {
    m_current.reset();
    setProcessingMessage(kInitialProcessingMessage);
    if (m_queue.isEmpty() && !isCapturing())
        setState(State::idle);
    const MeetingSession session{run->id, run->date, run->title, run->output.duration, {}, {}};
    m_files.run([this, context = QPointer<QObject>(this), session, paths = audioOf(run->output),
                 claim = run->output.claim] {
        UnsavedMeeting meeting = UnsavedMeeting::setAside(session, false, paths, claim);
        ModelWorker::answer(context, [this, meeting] {
            QList<UnsavedMeeting> unsaved = m_unsaved;
            unsaved.append(meeting);
            setUnsaved(unsaved);
            if (!isCapturing())
                setErrorMessage(QStringLiteral("Processing stopped. The meeting is kept in ") +
                                meeting.folder + QStringLiteral("; Save in the history transcribes it."));
        });
    });
    unloadModels();
}

void SmartNotesTool::finishRecording(const std::shared_ptr<Run>& run) {
    m_current.reset();
    // Only the last meeting of a row is shown, and none over a capture that runs: the others are
    // saved to the history.
    const bool shown = m_queue.isEmpty() && !m_recorder && !m_starting;
    setProcessingMessage(kInitialProcessingMessage);
    if (shown) {
        // The result replaces whatever was opened meanwhile, under its own title.
        setTranscript(run->lines);
        setSummary(run->summary);
        setMeetingTitle(run->title);
        setState(State::done);
        showRunError(run->failure, run->notice);
    }
    if (const std::optional<QString> saveError = saveSession(*run, shown))
        setAside(run, *saveError, shown);
    else
        disposeAudio(*run, shown);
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

std::optional<QString> SmartNotesTool::saveSession(const Run& run, bool shown) {
    if (run.lines.isEmpty())
        return std::nullopt;
    const MeetingSession session{run.id, run.date, run.title, run.output.duration, run.lines, run.summary};
    if (shown)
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

void SmartNotesTool::disposeAudio(const Run& run, bool shown) {
    const QStringList paths = audioOf(run.output);
    // A meeting saved at last no longer needs its transcript beside the audio.
    if (run.output.claim && !run.lines.isEmpty())
        UnsavedMeeting::forgetSession(run.output.claim->path());
    if (!m_keepRecordings || paths.isEmpty()) {
        for (const QString& path : paths)
            QFile::remove(path);
        return;
    }
    const QString folder =
        MeetingSession::recordingsFolder() + QLatin1Char('/') + stampFolderName(m_clock.now());
    // The files stay claimed until they have moved or been set aside. The page then says where the
    // audio is, unless another meeting was opened meanwhile.
    m_files.run([this, context = QPointer<QObject>(this), paths, folder, claim = run.output.claim,
                 failure = run.failure, shown, sessionID = run.id] {
        const QStringList where = RecordingKeeper::keep(paths, folder, claim.get());
        if (where == QStringList{folder})
            return;
        const QString message =
            QStringLiteral("Couldn’t move the audio to the recordings folder. Its audio is "
                           "kept in ") +
            where.join(QStringLiteral(" and ")) + QLatin1Char('.');
        ModelWorker::answer(context, [this, failure, message, shown, sessionID] {
            if (shown && m_currentSessionID == sessionID)
                showRunError(failure, message);
        });
    });
}

void SmartNotesTool::setAside(const std::shared_ptr<Run>& run, const QString& saveError, bool shown) {
    const QString couldNot = QStringLiteral("Couldn’t save this meeting: ") + saveError + QLatin1Char('.');
    if (shown)
        showRunError(run->failure, couldNot);
    const MeetingSession session{run->id,    run->date,   run->title, run->output.duration,
                                 run->lines, run->summary};
    // Its transcript goes with its audio, wherever recordings are kept otherwise; the page lists it
    // with that place until it is saved.
    m_files.run([this, context = QPointer<QObject>(this), session, paths = audioOf(run->output),
                 claim = run->output.claim, failure = run->failure, couldNot, shown] {
        UnsavedMeeting meeting = UnsavedMeeting::setAside(session, true, paths, claim);
        ModelWorker::answer(context, [this, meeting, failure, couldNot, shown, id = session.id] {
            QList<UnsavedMeeting> unsaved = m_unsaved;
            unsaved.append(meeting);
            setUnsaved(unsaved);
            if (!shown || m_currentSessionID != id)
                return;
            showRunError(failure,
                         couldNot + (meeting.session
                                         ? QStringLiteral(" It is kept with its audio in ") + meeting.folder +
                                               QStringLiteral(" and saved once that can be done.")
                                         : QStringLiteral(" Its audio is kept in ") + meeting.folder +
                                               QStringLiteral(" and transcribed again once "
                                                              "the meeting can be saved.")));
        });
    });
}

void SmartNotesTool::setUnsaved(const QList<UnsavedMeeting>& unsaved) {
    assign(m_unsaved, unsaved);
}

void SmartNotesTool::saveUnsaved(const QString& folder) {
    QList<UnsavedMeeting> unsaved = m_unsaved;
    for (qsizetype i = 0; i < unsaved.size(); ++i) {
        if (unsaved[i].folder != folder)
            continue;
        const UnsavedMeeting meeting = unsaved.takeAt(i);
        setUnsaved(unsaved);
        enqueueUnsaved(meeting);
        return;
    }
}

// The work ends here: until both models are unloaded no other meeting or re-summary is processed,
// so an unload can never take away a model that the next one has just loaded.
void SmartNotesTool::unloadModels() {
    m_whisper.unload(this, [this] {
        m_mlx.unload(this, [this] {
            if (m_whisperStatus.is(Case::ready))
                setWhisperStatus(ModelStatus::cached());
            if (m_mlxStatus.is(Case::ready))
                setMlxStatus(ModelStatus::cached());
            m_working = false;
            processNext();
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
    if (m_transcript.isEmpty() || isBusy() || m_state == State::processing)
        return;
    m_working = true;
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
    // A recording started meanwhile keeps the page; the new summary still goes into its meeting.
    if (!isCapturing()) {
        setTranscript(run->lines);
        setSummary(run->summary);
        setMeetingTitle(run->title);
        m_currentSessionID = run->sessionID;
        setState(State::done);
    }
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
