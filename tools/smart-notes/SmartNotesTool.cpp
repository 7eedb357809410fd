/*
 * Takes a meeting from the microphone to saved notes: audio is captured, transcribed and
 * summarised, then written to a session file and shown on a page that follows changed(). A start
 * goes through the permission requests to the capture; stopping it queues a MeetingJourney.
 * processNext takes one journey at a time, and m_working stays set until unloadModels has released
 * both models and calls processNext again. Re-summaries hold the same flag, so they do not overlap
 * with meetings. The steps answer through callbacks, so a new recording, a cancel or another
 * opened meeting can come between them.
 */
#include "tools/smart-notes/SmartNotesTool.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/links/LinkOpener.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/WhisperTranscriber.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Settings keys. The first three are read once, in the constructor, and written by the setters;
// renaming one would make stored choices fall back to the defaults.
const QString kEngineKey = QStringLiteral("notes.engine");
const QString kTranscriptionKey = QStringLiteral("notes.tx");
const QString kKeepKey = QStringLiteral("notes.keep");
const QString kMemoryPolicyKey = QStringLiteral("notes.memoryPolicy.v2");
const QString kInitialProcessingMessage = QStringLiteral("Transcribing & summarizing…");
const QString kWhisperFailed = QStringLiteral("Whisper unavailable; using PocketSphinx fallback");
const QString kGemmaFailed = QStringLiteral("Gemma unavailable; using extractive summary fallback");

using Case = ModelStatus::Case;

} // namespace

// The initialisers of both engines read m_defaults, so that member has to stay declared before
// them. A missing or unknown stored value falls back to Apple Intelligence, Apple speech and
// recordings not kept.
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
    // Runs before any meeting is queued below: enqueue can begin processing at once, and that
    // reads the engine choices this call may still change.
    applyMemoryPolicy();
    // What earlier launches were saving, then what they could not save, then what they left behind,
    // oldest first.
    for (const UnsavedMeeting& meeting : UnsavedMeeting::saved())
        finishSaving(meeting);
    for (const UnsavedMeeting& meeting : UnsavedMeeting::all())
        enqueue(MeetingJourney::unsaved(meeting, m_meetingTitle, m_clock.now()));
    for (const MeetingPipeline::Output& output : m_pipeline.leftovers())
        enqueue(MeetingJourney::leftBehind(output, m_meetingTitle, m_clock.now()));
}

SmartNotesTool::~SmartNotesTool() = default;

// Moves stored choices back to the Apple engines a single time. Once the flag is stored, a later
// choice of Whisper or a local summary model survives the next launch.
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
    // Written last, so a process that ends halfway repeats the whole step at its next launch,
    // which does no harm to a choice already moved.
    m_defaults.setBool(kMemoryPolicyKey, true);
}

// ---- observed fields

// Observers hear of real changes only; a NaN never equals itself, so it always counts as one.
template <typename T> void SmartNotesTool::assign(T& field, const T& value) {
    if (field == value)
        return;
    // The field changes before the signal goes out, so a slot that reads the tool back sees the
    // new value.
    field = value;
    emit changed();
}

// Does not go through assign because a new state has two signals. Both go out after m_state is
// set, changed() first, and setting the same state again is silent.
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
// Two fields, so up to two signals: a slot run by the first one sees the new entries beside the
// previous list of unreadable files.
void SmartNotesTool::setSessions(const SessionIndex::Listing& listing) {
    assign(m_sessions, listing.entries);
    assign(m_unreadable, listing.unreadable);
}

// Raising the number also outdates a refresh still on its way. If that refresh took number 3, this
// makes it 4, and the late answer finds 3 != 4 and is dropped instead of replacing the newer list.
void SmartNotesTool::reloadSessions() {
    ++m_sessionsAsked;
    setSessions(SessionIndex::load());
}

// Only a history someone has listed follows the store: a launch that saves a meeting left behind
// reads no history.
void SmartNotesTool::followSaved() {
    if (m_sessionsAsked > 0)
        reloadSessions();
}

void SmartNotesTool::refreshSessions() {
    const quint64 asked = ++m_sessionsAsked;
    // The worker part touches no member: it reads the store into a local listing and carries its
    // number along. The comparison with m_sessionsAsked and the update are left to the answer.
    m_history.run([this, context = QPointer<QObject>(this), asked] {
        const SessionIndex::Listing loaded = SessionIndex::load();
        // A reading asked for later (after a save, say) knows better.
        ModelWorker::answer(context, [this, asked, loaded] {
            if (asked == m_sessionsAsked)
                setSessions(loaded);
        });
    });
}

void SmartNotesTool::setIntelligenceEngine(MeetingSummarizer::Engine engine) {
    // Compared before assign overwrites the old value. The key is written even without a change,
    // which turns a default into a stored choice, but the model is unloaded only for a real
    // change, so choosing the same engine again keeps it loaded.
    const bool isChange = engine != m_intelligenceEngine;
    assign(m_intelligenceEngine, engine);
    m_defaults.setString(kEngineKey, MeetingSummarizer::rawValue(engine));
    if (!isChange)
        return;
    setMlxStatus(ModelStatus::notLoaded());
    m_mlx.unload(this, [] {});
}

// Works like setIntelligenceEngine, for the Whisper model: the status shown goes back to not
// loaded at once, without waiting for the unload to answer.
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
    // NaN and infinity become 0 here, since converting them to an integer is undefined in C++.
    // Fractions are cut, not rounded: 3725.9 gives 3725 seconds, shown as 62:05.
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
        // The fixed text, not m_processingMessage: the status line stays the same while the page
        // goes through loading, transcribing and summarising.
        return kInitialProcessingMessage;
    case State::done:
        // A meeting can be opened without a summary, so done alone does not mean there are notes.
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
    // m_settingAside is counted apart from m_working because a meeting is moved into its folder
    // while the models unload, and either can finish first.
    return m_starting || m_recorder || m_working || !m_queue.isEmpty() || m_settingAside > 0;
}

void SmartNotesTool::start(std::function<void(std::optional<QString>)> outcome) {
    // One start at a time: a capture that runs or is about to is what was asked for.
    if (m_state == State::recording || m_starting) {
        // Answered at once and not stored: m_startOutcome still belongs to the call that began the
        // start.
        if (outcome)
            outcome(std::nullopt);
        return;
    }
    // A meeting still being processed goes on meanwhile; the new one waits its turn after it.
    m_starting = true;
    // Clears a stop left from before, which would otherwise end this capture as soon as it began.
    m_stopWhenStarted = false;
    m_startOutcome = std::move(outcome);
    // The page is emptied before permissions are asked, so the last meeting's text or error does
    // not stand beside the new recording, even while an earlier one is still being processed.
    setErrorMessage(std::nullopt);
    setTranscript({});
    setSummary(std::nullopt);
    startRecording();
}

// Asks in sequence, each step from the answer of the one before: speech permission if there is a
// usage text, then the microphone, then the capture. A refused microphone ends in startFailed, and
// so does a capture that could not begin, through captureStarted.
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
    // The answer is ignored on purpose: a refused speech permission does not keep the meeting from
    // being recorded.
    m_pipeline.authorizeSpeech([askMicrophone](bool) { askMicrophone(); });
}

// The one exit for a start that fails, from a refused microphone or a missing capture. Both flags
// are cleared first, so whoever hears the outcome can start again at once.
void SmartNotesTool::startFailed(const QString& message) {
    m_starting = false;
    m_stopWhenStarted = false;
    appLog(QStringLiteral("Smart Notes: could not start recording: ") + message, QStringLiteral("ERROR"));
    setErrorMessage(message);
    // With a meeting in work or waiting, the state belongs to that meeting and stays as it is; the
    // failed start shows only through its message.
    if (!m_working && m_queue.isEmpty())
        setState(State::idle);
    // The member is emptied before the call, so an outcome that starts a new recording can store
    // its own without it being overwritten or called twice.
    if (auto outcome = std::exchange(m_startOutcome, {}))
        outcome(message);
    emit frontWanted();
}

void SmartNotesTool::captureStarted(MeetingPipeline::Started started) {
    // No capture means failure. A file error is shown as it came, since advice about the sound
    // server would mislead there; other errors get that advice added.
    if (!started.capture) {
        startFailed(started.fileError
                        ? started.error
                        : started.error + QStringLiteral(" Check that the sound server is "
                                                         "running and a microphone is connected."));
        return;
    }
    // Has to be false before the stop() at the end, which would otherwise take the start as still
    // pending and merely note the request again.
    m_starting = false;
    started.capture->setStartedAt(m_clock.monotonicNow());
    m_recorder = std::move(started.capture);
    // Two clocks for two uses: the monotonic one measures the length, so a change of the system
    // time during the meeting cannot bend it, and the wall clock dates the recording.
    m_startedAt = m_clock.monotonicNow();
    m_recordingDate = m_clock.now();
    setElapsed(0);
    setState(State::recording);
    m_timer = m_clock.repeat(std::chrono::seconds(1), [this] { tick(); });
    // The caller hears that the capture runs before a pending stop ends it, so the answer is the
    // same whether or not stop was pressed early.
    if (auto outcome = std::exchange(m_startOutcome, {}))
        outcome(std::nullopt);
    // A stop pressed while the capture was starting ends it now.
    if (std::exchange(m_stopWhenStarted, false))
        stop();
}

void SmartNotesTool::tick() {
    // A capture that cannot go on is not shown as going on.
    if (const std::optional<QString> failure = m_recorder ? m_recorder->failure() : std::nullopt) {
        // Shown right away; stop() then hands the same failure to the journey, so that it can be
        // shown again with the finished notes.
        setErrorMessage(failure);
        stop();
        return;
    }
    // Measured from the start each time instead of adding one per tick, so late or missed ticks do
    // not add up to an error.
    if (m_startedAt)
        setElapsed(std::chrono::duration<double>(m_clock.monotonicNow() - *m_startedAt).count());
}

// During a start there is no capture to end yet, so the wish is noted and captureStarted acts on
// it. With nothing recording the call does nothing.
void SmartNotesTool::stop() {
    if (m_starting) {
        m_stopWhenStarted = true;
        return;
    }
    if (m_state != State::recording || !m_recorder)
        return;
    m_timer.reset();
    // Moving the capture out leaves m_recorder null, which lets enqueue switch the state to
    // processing. The callback below holds a share of it, so the capture lives until it has
    // delivered its output.
    std::shared_ptr<MeetingPipeline::Capture> capture(std::move(m_recorder));
    const std::shared_ptr<MeetingJourney> journey =
        MeetingJourney::recorded(m_meetingTitle, m_recordingDate, capture->failure());
    // Queued before the audio is complete, so the meeting has its place in the order at once.
    // processNext leaves it waiting until stopped() has run, and the callback then calls
    // processNext again.
    enqueue(journey);
    capture->stop([this, journey, capture](MeetingPipeline::Output output) {
        journey->stopped(std::move(output));
        processNext();
    });
}

// Meetings are processed one at a time, in the order they ended.
void SmartNotesTool::enqueue(const std::shared_ptr<MeetingJourney>& journey) {
    m_queue.append(journey);
    // While a capture runs the state has to stay recording, because stop() and isActive() go by
    // it; the queued meeting then waits unseen.
    if (!m_recorder)
        setState(State::processing);
    emit changed(); // the card counts the meetings waiting
    processNext();
}

int SmartNotesTool::processingPosition() const {
    return m_current ? m_doneInRow + 1 : 0;
}

// With one meeting done, one in work and two waiting, the position is 1 + 1 = 2 and the count 1 +
// 1 + 2 = 4. Both drop to 0 between endJourney and the next meeting, while the models unload.
int SmartNotesTool::processingCount() const {
    return m_current ? m_doneInRow + 1 + int(m_queue.size()) : 0;
}

// The one gate to processing, called when a meeting is queued, when a capture has delivered its
// audio and when the models are unloaded. Extra calls are harmless: it returns while something is
// in work or nothing is ready.
void SmartNotesTool::processNext() {
    if (m_working)
        return;
    if (m_queue.isEmpty()) {
        // The row ends when the queue is found empty after the unload; a meeting queued before
        // that still counts as part of it.
        m_doneInRow = 0;
        // The last meeting went unseen (a capture was starting) and none is left: nothing is processed.
        if (m_state == State::processing && !isCapturing())
            setState(State::idle);
        return;
    }
    // The first meeting's audio is still being finished. Later ones wait behind it instead of
    // overtaking, which keeps the order.
    if (!m_queue.first()->isStopped)
        return;
    m_working = true;
    // Its own hold on the journey: its end clears the tool's.
    const std::shared_ptr<MeetingJourney> journey = m_queue.takeFirst();
    m_current = journey;
    emit changed();
    // A meeting that already has its transcript goes straight to saving; no model is loaded for
    // it.
    if (journey->transcribed)
        finishRecording(journey);
    else
        transcribeRecording(journey);
}

// The journey under way has ended, one way or another: the next one is counted after it.
void SmartNotesTool::endJourney() {
    // From here canCancel() is false and the card names no meeting, but m_working stays set, so
    // the next journey cannot begin before unloadModels has finished.
    m_current.reset();
    ++m_doneInRow;
    setProcessingMessage(kInitialProcessingMessage);
}

// Only Whisper has to be loaded first. A failed load leaves a notice on the journey and the
// transcription goes ahead regardless, so a missing model does not cost the meeting.
void SmartNotesTool::transcribeRecording(const std::shared_ptr<MeetingJourney>& journey) {
    if (m_transcriptionEngine != TranscriptionEngine::whisper) {
        transcribeStep(journey);
        return;
    }
    setProcessingMessage(QStringLiteral("Loading Whisper…"));
    ensureWhisperLoaded([this, journey](bool loaded) {
        if (!loaded)
            notice(*journey,
                   QStringLiteral("Whisper was unavailable, so this recording used PocketSphinx fallback."));
        transcribeStep(journey);
    });
}

void SmartNotesTool::transcribeStep(const std::shared_ptr<MeetingJourney>& journey) {
    // Catches a cancel that came while Whisper was loading, before any transcription was begun.
    if (journey->cancelled) {
        keepCancelled(journey);
        return;
    }
    setProcessingMessage(journey->transcribingMessage(0));
    const int files = int(journey->audio().size());
    const double length = journey->output.duration;
    // A meeting left behind may be long: its progress shows, file by file.
    auto heard = [this, journey, files, length](int file, double seconds) {
        // The files count as equally long. With two files of 600 s, a report for file 1 at 300 s
        // gives (1 * 600 + 300) / (2 * 600) = 0.75. min() keeps a position past the end from
        // running into the next file's share, and the length check avoids dividing by zero.
        if (journey->recovered && length > 0)
            setProcessingMessage(
                journey->transcribingMessage((file * length + std::min(seconds, length)) / (files * length)));
    };
    m_pipeline.transcribe(journey->output.systemPath, journey->output.micPath, m_transcriptionEngine, heard,
                          [this, journey](QList<TranscriptLine> lines) {
                              journey->heard = true;
                              // A cancel during transcription ends up here. Lines that still came
                              // back are dropped, and the audio is kept to be transcribed anew.
                              if (journey->cancelled) {
                                  keepCancelled(journey);
                                  return;
                              }
                              journey->lines = std::move(lines);
                              // The transcript appears before its summary is ready, unless a
                              // capture has the page by now.
                              if (!isCapturing())
                                  setTranscript(journey->lines);
                              summarizeStep(
                                  journey,
                                  QStringLiteral("Gemma was unavailable, so this recording used the "
                                                 "extractive summary fallback."),
                                  [this, journey](MeetingSummary summary) {
                                      journey->summary = std::move(summary);
                                      finishRecording(journey);
                                  });
                          });
}

// Shared by new recordings and re-summaries, which differ in the fallback message and in what done
// does with the result.
void SmartNotesTool::summarizeStep(const std::shared_ptr<MeetingJourney>& journey,
                                   const QString& fallbackMessage, std::function<void(MeetingSummary)> done) {
    // The text is fixed before any model loads, while the engine is read again when summarize
    // runs, so a change made during the load is what the pipeline gets.
    const QString text = summaryInput(journey->lines);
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
    ensureGemmaLoaded([this, journey, fallbackMessage, summarize](bool loaded) {
        if (!loaded)
            notice(*journey, fallbackMessage);
        summarize();
    });
}

void SmartNotesTool::notice(MeetingJourney& journey, const QString& message) {
    // Kept on the journey as well, because finishRecording sets the error message anew and would
    // otherwise wipe the notice out.
    journey.notice = message;
    // Said at once, unless the page shows another meeting being recorded.
    if (!isCapturing())
        setErrorMessage(message);
}

bool SmartNotesTool::canCancel() const {
    return m_current && m_current->canCancel();
}

// Ends nothing itself: it sets the flag and asks the pipeline to stop, and transcribeStep then
// turns to keepCancelled at its next check. The flag comes first, so an answer prompted by the
// cancel already finds it set.
void SmartNotesTool::cancelProcessing() {
    if (!canCancel())
        return;
    m_current->cancelled = true;
    m_pipeline.cancelTranscription();
    // The flag lies in the journey and not in an observed field, so the page has to be told to ask
    // canCancel() again.
    emit changed();
}

// A meeting whose processing was stopped is kept unsaved with its audio, listed with Save, which
// transcribes it later.
void SmartNotesTool::keepCancelled(const std::shared_ptr<MeetingJourney>& journey) {
    endJourney();
    if (m_queue.isEmpty() && !isCapturing())
        setState(State::idle);
    // Raised before the move begins and lowered by addUnsaved, which each setAside answer calls;
    // without that pairing isBusy() would stay true.
    ++m_settingAside;
    journey->setAside(false, m_files, this, [this, date = journey->date](const UnsavedMeeting& meeting) {
        addUnsaved(meeting);
        if (!isCapturing())
            setErrorMessage(QStringLiteral("Processing of the meeting of ") + meetingTimeText(date) +
                            QStringLiteral(" stopped. It is kept in ") + meeting.folder +
                            QStringLiteral("; Save in the history transcribes it."));
    });
    unloadModels();
}

void SmartNotesTool::finishRecording(const std::shared_ptr<MeetingJourney>& journey) {
    endJourney();
    // Only the last meeting of a row is shown, and none over a capture that runs: the others are
    // saved to the history.
    const bool shown = m_queue.isEmpty() && !m_recorder && !m_starting;
    if (shown) {
        // The result replaces whatever was opened meanwhile, under its own title.
        setTranscript(journey->lines);
        setSummary(journey->summary);
        setMeetingTitle(journey->title);
        setState(State::done);
        showRunError(journey->failure, journey->notice);
    }
    // Nothing recognised: nothing to save, and its audio is not needed.
    if (!journey->lines.isEmpty())
        journey->markSaved();
    // An empty transcript is not an error: nothing is written, and the audio is disposed of as
    // after a successful save.
    const std::optional<QString> saveError = journey->lines.isEmpty() ? std::nullopt : journey->save();
    if (!journey->lines.isEmpty()) {
        if (shown) {
            // Set even when the save failed, because the later callbacks compare this ID to tell
            // whether the page still shows this meeting.
            m_currentSessionID = journey->id;
            m_currentSessionFile = MeetingSession::filePath(journey->id);
        }
        followSaved();
    }
    if (saveError)
        setAside(journey, *saveError, shown);
    else
        journey->disposeAudio(
            m_keepRecordings, m_files, this,
            [this, failure = journey->failure, shown, id = journey->id](const QString& message) {
                // Said unless another meeting was opened meanwhile.
                if (shown && m_currentSessionID == id)
                    showRunError(failure, message);
            });
    // Does not wait for the audio to be moved or removed; that goes on in m_files while the next
    // meeting may already begin.
    unloadModels();
}

// Its recording's folder holds the meeting: its session file is written unless it is there already
// (the process ended after writing it), nothing is transcribed, and the audio goes where it would have.
void SmartNotesTool::finishSaving(const UnsavedMeeting& meeting) {
    // Called from the constructor and past the queue, since no model is needed: the state stays as
    // it is and m_working is not taken. A save that fails again goes to setAside like any other.
    const std::shared_ptr<MeetingJourney> journey =
        MeetingJourney::unsaved(meeting, m_meetingTitle, m_clock.now());
    appLog(QStringLiteral("Smart Notes: finishing the save of \"") + journey->title +
           QStringLiteral("\" from ") + meeting.folder);
    std::optional<QString> saveError;
    if (!QFileInfo::exists(MeetingSession::filePath(journey->id)))
        saveError = journey->save();
    if (saveError)
        setAside(journey, *saveError, false);
    else
        journey->disposeAudio(m_keepRecordings, m_files, this, [](const QString&) {});
}

void SmartNotesTool::showRunError(const std::optional<QString>& failure,
                                  const std::optional<QString>& message) {
    QStringList parts;
    if (failure)
        parts.append(*failure);
    // When both texts are the same, one is enough. Otherwise the failure comes first, joined by a
    // space, and with neither the old message is cleared.
    if (message && message != failure)
        parts.append(*message);
    setErrorMessage(parts.isEmpty() ? std::nullopt : std::optional(parts.join(QLatin1Char(' '))));
}

// Its transcript goes with its audio, wherever recordings are kept otherwise; the page lists it with
// that place until it is saved.
void SmartNotesTool::setAside(const std::shared_ptr<MeetingJourney>& journey, const QString& saveError,
                              bool shown) {
    const QString couldNot = QStringLiteral("Couldn’t save this meeting: ") + saveError + QLatin1Char('.');
    // The reason is said at once; the place is added when the answer below brings the folder.
    if (shown)
        showRunError(journey->failure, couldNot);
    ++m_settingAside;
    journey->setAside(
        true, m_files, this,
        [this, failure = journey->failure, couldNot, shown, id = journey->id](const UnsavedMeeting& meeting) {
            // Done before the check that follows: the list and the counter have to be updated even
            // when the page shows another meeting by then.
            addUnsaved(meeting);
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
}

void SmartNotesTool::addUnsaved(const UnsavedMeeting& meeting) {
    // Lowered before the list changes, so a slot that asks isBusy() on that signal no longer
    // counts this meeting.
    --m_settingAside;
    // Changed in a copy, so that assign can compare it with the old list and send the signal.
    QList<UnsavedMeeting> unsaved = m_unsaved;
    unsaved.append(meeting);
    assign(m_unsaved, unsaved);
}

void SmartNotesTool::saveUnsaved(const QString& folder) {
    QList<UnsavedMeeting> unsaved = m_unsaved;
    for (qsizetype i = 0; i < unsaved.size(); ++i) {
        if (unsaved[i].folder != folder)
            continue;
        const UnsavedMeeting meeting = unsaved.takeAt(i);
        // Taken off the list before it is queued, so a second press for the same folder finds
        // nothing and cannot queue the meeting twice. If saving fails again, addUnsaved puts it
        // back.
        assign(m_unsaved, unsaved);
        enqueue(MeetingJourney::unsaved(meeting, m_meetingTitle, m_clock.now()));
        return;
    }
}

QString SmartNotesTool::meetingTimeText(const QDateTime& date) const {
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // Both days are taken in local time: at UTC+2 a meeting recorded at 23:30 UTC belongs to the
    // next day, at 01:30, and is compared as such.
    if (local.date() == m_clock.now().toLocalTime().date())
        return time;
    return locale.toString(local.date(), QStringLiteral("MMM d")) + QStringLiteral(", ") + time;
}

// The work ends here: until both models are unloaded no other meeting or re-summary is processed,
// so an unload can never take away a model that the next one has just loaded.
void SmartNotesTool::unloadModels() {
    // Every finished or cancelled meeting and every re-summary has to end in this call: nothing
    // else clears m_working, so a path that left it out would stop the queue for good.
    m_whisper.unload(this, [this] {
        m_mlx.unload(this, [this] {
            // Ready means loaded in memory, so after the unload the model is merely cached. Other
            // states, such as a download under way or a failure, are left alone.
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
        // Queued, so the status is checked and changed on the tool's own thread; Qt drops the call
        // if the tool is gone by then.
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
    // Asks the holder itself, not m_whisperStatus, which is the copy shown on the page and can lag
    // behind.
    if (m_whisper.status().is(Case::ready)) {
        setWhisperStatus(ModelStatus::ready());
        done(true);
        return;
    }
    // A download from the page keeps the fraction it has reached; the load does not wait for it.
    if (!m_whisperStatus.is(Case::downloading))
        setWhisperStatus(ModelStatus::downloading(0));
    m_whisper.load(progressHandler(true), this, [this, done = std::move(done)](bool loaded) {
        // A load can fail simply because the download is still running. That is not shown as a
        // failure, but done still hears false, so the meeting at hand goes on with the fallback.
        if (loaded)
            setWhisperStatus(ModelStatus::ready());
        else if (!m_whisper.status().is(Case::downloading))
            setWhisperStatus(ModelStatus::failed(kWhisperFailed));
        done(loaded);
    });
}

// An engine without a local variant has nothing to load and counts as loaded. Unlike the Whisper
// load, this one reports no progress, so a fraction already shown comes from downloadGemma.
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
    // Calling an empty std::function throws, so a missing callback is replaced by one that does
    // nothing.
    if (!done)
        done = [](bool) {};
    if (m_transcriptionEngine != TranscriptionEngine::whisper) {
        // Queued instead of called directly, so the caller's own code finishes before done runs,
        // even when there is nothing to fetch.
        QMetaObject::invokeMethod(
            this, [done] { done(true); }, Qt::QueuedConnection);
        return;
    }
    // Starts again at 0, whatever was shown before, and ends at cached, not ready: the model is
    // fetched but not loaded.
    setWhisperStatus(ModelStatus::downloading(0));
    m_whisper.prepare(progressHandler(true), this, [this, done](bool fetched) {
        setWhisperStatus(fetched ? ModelStatus::cached() : ModelStatus::failed(kWhisperFailed));
        done(fetched);
    });
}

// Same course as downloadWhisper for the chosen engine's variant; the false given to
// progressHandler directs the reports to m_mlxStatus.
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
    // Holds back the queue: a recording made meanwhile can be stopped and queued, but waits until
    // this run has unloaded its models.
    m_working = true;
    setState(State::processing);
    // The run takes the title, ID, file and transcript as they are now, so opening another meeting
    // meanwhile cannot redirect the result. m_current stays empty, so there is nothing to cancel.
    const std::shared_ptr<MeetingJourney> run =
        MeetingJourney::resummary(m_meetingTitle, m_currentSessionID, m_currentSessionFile, m_transcript);
    summarizeStep(
        run, QStringLiteral("Gemma was unavailable, so re-summarize used the extractive summary fallback."),
        [this, run](MeetingSummary summary) {
            run->summary = std::move(summary);
            finishResummary(run);
        });
}

void SmartNotesTool::finishResummary(const std::shared_ptr<MeetingJourney>& run) {
    // A recording started meanwhile keeps the page; the new summary still goes into its meeting.
    if (!isCapturing()) {
        // The whole meeting is put back, not just its summary, because another one may have been
        // opened while this ran.
        setTranscript(run->lines);
        setSummary(run->summary);
        setMeetingTitle(run->title);
        m_currentSessionID = run->sessionID;
        m_currentSessionFile = run->sessionFile;
        setState(State::done);
    }
    setProcessingMessage(kInitialProcessingMessage);
    // Without an ID the transcript on the page belongs to no saved meeting, so the new summary is
    // shown but not stored.
    if (run->sessionID)
        storeResummary(*run);
    unloadModels();
}

// Written into the file its meeting was opened from, as that file is now, and into no other: what
// was deleted meanwhile stays deleted.
void SmartNotesTool::storeResummary(const MeetingJourney& run) {
    QString readError;
    // Read afresh so that only the summary is replaced in what the file holds now. The ID check
    // keeps the summary out of a file that has since come to hold another meeting. A file that is
    // gone matches no branch: nothing is written and no error is shown. The caller has made sure
    // that run.sessionID is set.
    const std::optional<MeetingSession> saved = MeetingSession::load(run.sessionFile, &readError);
    std::optional<QString> error;
    if (saved && saved->id == *run.sessionID)
        error = MeetingJourney::store(saved->withSummary(run.summary), run.sessionFile);
    else if (saved)
        error = QStringLiteral("its file now holds another meeting");
    else if (QFileInfo::exists(run.sessionFile))
        error = readError.isEmpty() ? QStringLiteral("its file no longer holds a meeting") : readError;
    if (error)
        setErrorMessage(QStringLiteral("Couldn’t save the new summary: ") + *error + QLatin1Char('.'));
    followSaved();
}

// Refused during a recording, whose page this would replace, but allowed while another meeting is
// processed; that one may take the page back when it finishes.
void SmartNotesTool::openSession(const MeetingSession& session) {
    if (m_state == State::recording)
        return;
    setTranscript(session.transcript);
    setSummary(session.summary);
    setMeetingTitle(session.title);
    m_currentSessionID = session.id;
    m_currentSessionFile = MeetingSession::filePath(session.id);
    setErrorMessage(std::nullopt);
    setState(State::done);
}

bool SmartNotesTool::openSession(const SessionIndex::Entry& entry) {
    QString readError;
    if (const std::optional<MeetingSession> session = MeetingSession::load(entry.path, &readError)) {
        if (m_state == State::recording)
            return false;
        openSession(*session);
        // Set after the call above, which fills in the path derived from the ID. The entry's own
        // path has to win, as re-summaries and deletion go by it.
        m_currentSessionFile = entry.path;
        return true;
    }
    setErrorMessage(QStringLiteral("Couldn’t open “") + entry.title + QStringLiteral("”: ") +
                    (readError.isEmpty() ? QStringLiteral("its file no longer holds a meeting") : readError) +
                    QLatin1Char('.'));
    // Reads the history again, so a row whose file has vanished disappears from it.
    reloadSessions();
    return false;
}

void SmartNotesTool::deleteSession(const SessionIndex::Entry& entry) {
    QFile::remove(entry.path);
    // The meeting on the page has just lost its file, so the page is emptied as well; otherwise it
    // would go on pointing to a path that is gone.
    if (m_currentSessionFile == entry.path)
        newRecording();
    followSaved();
}

// Empties the page without starting a capture. Dropping the ID also silences late messages about
// the meeting shown before, since their callbacks compare it.
void SmartNotesTool::newRecording() {
    if (m_state == State::recording)
        return;
    setState(State::idle);
    setTranscript({});
    setSummary(std::nullopt);
    setErrorMessage(std::nullopt);
    m_currentSessionID.reset();
    m_currentSessionFile.clear();
}

// One line per utterance, speaker first: two lines by A and B become "A: Hello" and "B: Hi",
// separated by a newline. No lines give an empty text.
QString SmartNotesTool::summaryInput(const QList<TranscriptLine>& lines) {
    QStringList texts;
    for (const TranscriptLine& line : lines)
        texts.append(line.speaker + QStringLiteral(": ") + line.text);
    return texts.join(QLatin1Char('\n'));
}

void SmartNotesTool::copySummary() {
    if (!m_summary)
        return;
    // Plain text: the title, a blank line, the summary, and then a list with one "- " line per
    // action item, left out with its heading when there are none.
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
    // Made first, so there is a folder to open even before any recording has been kept.
    MeetingSession::makePrivateFolder(folder);
    m_links.open(QUrl::fromLocalFile(folder));
}
