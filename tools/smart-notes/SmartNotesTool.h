#pragma once

#include "app/QuinbleTool.h"
#include "platform/clock/SessionClock.h"
#include "tools/smart-notes/MeetingJourney.h"
#include "tools/smart-notes/MeetingPipeline.h"
#include "tools/smart-notes/MeetingSession.h"
#include "tools/smart-notes/MeetingSummarizer.h"
#include "tools/smart-notes/ModelStatus.h"
#include "tools/smart-notes/ModelWorker.h"
#include "tools/smart-notes/SessionIndex.h"
#include "tools/smart-notes/TranscriptionEngine.h"
#include "tools/smart-notes/UnsavedMeeting.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LinkOpener;
class MLXSummarizer;
class UserDefaults;
class WhisperTranscriber;

// Records a meeting, transcribes and summarises it and keeps it as a saved session; also the
// engine choices, the local models' state and the saved meetings the page shows.
class SmartNotesTool : public QuinbleTool {
    Q_OBJECT
public:
    enum class State { idle, recording, processing, done };

    // What the tool works with. The model holders and the pipeline answer on the GUI thread and must
    // be gone (their queued work finished) before the tool is.
    struct Services {
        UserDefaults& defaults;
        SessionClock& clock;
        LinkOpener& links;
        MeetingPipeline& pipeline;
        WhisperTranscriber& whisper;
        MLXSummarizer& mlx;
        // The build's speech-recognition usage text; without one speech permission is not asked.
        QString speechUsageDescription;
    };

    explicit SmartNotesTool(const Services& services, QObject* parent = nullptr);
    ~SmartNotesTool() override;

    State state() const { return m_state; }
    double elapsed() const { return m_elapsed; }
    // Whole minutes and seconds, "%02d:%02d"; minutes are not folded into hours.
    QString elapsedText() const;
    const QList<TranscriptLine>& transcript() const { return m_transcript; }
    const std::optional<MeetingSummary>& summary() const { return m_summary; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString processingMessage() const { return m_processingMessage; }
    QString meetingTitle() const { return m_meetingTitle; }
    MeetingSummarizer::Engine intelligenceEngine() const { return m_intelligenceEngine; }
    void setIntelligenceEngine(MeetingSummarizer::Engine engine);
    TranscriptionEngine transcriptionEngine() const { return m_transcriptionEngine; }
    void setTranscriptionEngine(TranscriptionEngine engine);
    bool keepRecordings() const { return m_keepRecordings; }
    void setKeepRecordings(bool keep);
    // The saved meetings as the history lists them, newest first; read when asked, not at launch.
    const QList<SessionIndex::Entry>& sessions() const { return m_sessions; }
    // The session files that could not be read at that reading, which the history names.
    const QList<SessionIndex::Unreadable>& unreadableSessions() const { return m_unreadable; }
    void reloadSessions();
    // The same off the GUI thread, which then never waits for the disk; the list follows.
    void refreshSessions();
    ModelStatus whisperStatus() const { return m_whisperStatus; }
    ModelStatus mlxStatus() const { return m_mlxStatus; }
    std::optional<QUuid> currentSessionID() const { return m_currentSessionID; }
    // The file the meeting shown was opened from or saved to; empty when it has none.
    QString currentSessionFile() const { return m_currentSessionFile; }
    // Meetings that could not be saved yet, oldest first, with where they are kept.
    const QList<UnsavedMeeting>& unsaved() const { return m_unsaved; }
    // A start is pending, a capture runs, or a recording or re-summary is being processed or waits
    // for it (until the models are unloaded and a meeting that could not be saved is set aside).
    bool isBusy() const;
    // A capture runs or is about to: the next press of the shortcut stops it.
    bool isCapturing() const { return m_state == State::recording || m_starting; }

    bool isActive() const override { return m_state == State::recording; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

    // A start records, whatever is still being processed. `outcome` hears once whether the capture
    // runs (none) or why it cannot.
    void start(std::function<void(std::optional<QString> failure)> outcome = {});
    // Ends the capture, or the one about to begin, and queues it for processing after the meetings
    // before it.
    void stop();
    void newRecording();
    // Shows a meeting, as saved in its own file.
    void openSession(const MeetingSession& session);
    // Reads a meeting of the history from the file it was listed from and shows it; when it cannot,
    // the page says why and false comes back (one that is gone leaves the history).
    bool openSession(const SessionIndex::Entry& entry);
    void resummarize();
    // Removes the file the row was listed from, and no other.
    void deleteSession(const SessionIndex::Entry& entry);
    void copySummary();
    void showRecordingsFolder();
    // Tries again to save a meeting that could not be saved, from the folder it is kept in.
    void saveUnsaved(const QString& folder);
    // The meeting being processed, none during a re-summary; the card names it.
    const MeetingJourney* processing() const { return m_current.get(); }
    // Its place among the meetings processed one after the other since none was waiting ("2 of 3"),
    // and how many those are; 0 while none is processed.
    int processingPosition() const;
    int processingCount() const;
    // When a meeting was recorded, as the card and the banner name it: its time, and its day unless today.
    QString meetingTimeText(const QDateTime& date) const;
    // A recording is being transcribed: its processing can be stopped, which keeps it unsaved.
    bool canCancel() const;
    void cancelProcessing();
    // Fetch a local model without loading it; the answer comes on a later turn of the event loop.
    void downloadWhisper(std::function<void(bool)> done = {});
    void downloadGemma(std::function<void(bool)> done = {});

    static QString summaryInput(const QList<TranscriptLine>& lines);

signals:
    void stateChanged(SmartNotesTool::State state);
    // A start could not record: the page, which says why, should come to the front.
    void frontWanted();

private:
    void applyMemoryPolicy();
    void startRecording();
    void captureStarted(MeetingPipeline::Started started);
    void startFailed(const QString& message);
    void tick();
    void enqueue(const std::shared_ptr<MeetingJourney>& journey);
    void processNext();
    void endJourney();
    void transcribeRecording(const std::shared_ptr<MeetingJourney>& journey);
    void transcribeStep(const std::shared_ptr<MeetingJourney>& journey);
    void summarizeStep(const std::shared_ptr<MeetingJourney>& journey, const QString& fallbackMessage,
                       std::function<void(MeetingSummary)> done);
    // A fallback answered for the chosen engine.
    void notice(MeetingJourney& journey, const QString& message);
    void keepCancelled(const std::shared_ptr<MeetingJourney>& journey);
    // A meeting an ended process was saving: saved unless it is already, then its audio kept or removed.
    void finishSaving(const UnsavedMeeting& meeting);
    void finishRecording(const std::shared_ptr<MeetingJourney>& journey);
    void finishResummary(const std::shared_ptr<MeetingJourney>& run);
    void storeResummary(const MeetingJourney& run);
    void ensureWhisperLoaded(std::function<void(bool)> done);
    void ensureGemmaLoaded(std::function<void(bool)> done);
    // Keeps a meeting that could not be saved with its audio until it can be.
    void setAside(const std::shared_ptr<MeetingJourney>& journey, const QString& saveError, bool shown);
    // A recording that failed says so first, whatever its processing adds.
    void showRunError(const std::optional<QString>& failure, const std::optional<QString>& message);
    void addUnsaved(const UnsavedMeeting& meeting);
    void followSaved();
    void unloadModels();
    std::function<void(double)> progressHandler(bool forWhisper);

    void setState(State state);
    void setElapsed(double elapsed);
    void setTranscript(const QList<TranscriptLine>& transcript);
    void setSummary(const std::optional<MeetingSummary>& summary);
    void setSessions(const SessionIndex::Listing& listing);
    void setErrorMessage(const std::optional<QString>& message);
    void setProcessingMessage(const QString& message);
    void setMeetingTitle(const QString& title);
    void setWhisperStatus(const ModelStatus& status);
    void setMlxStatus(const ModelStatus& status);
    template <typename T> void assign(T& field, const T& value);

    UserDefaults& m_defaults;
    SessionClock& m_clock;
    LinkOpener& m_links;
    MeetingPipeline& m_pipeline;
    WhisperTranscriber& m_whisper;
    MLXSummarizer& m_mlx;
    const QString m_speechUsageDescription;

    State m_state = State::idle;
    double m_elapsed = 0;
    QList<TranscriptLine> m_transcript;
    std::optional<MeetingSummary> m_summary;
    std::optional<QString> m_errorMessage;
    QString m_processingMessage;
    QString m_meetingTitle;
    MeetingSummarizer::Engine m_intelligenceEngine;
    TranscriptionEngine m_transcriptionEngine;
    bool m_keepRecordings;
    QList<SessionIndex::Entry> m_sessions;
    QList<SessionIndex::Unreadable> m_unreadable;
    ModelStatus m_whisperStatus;
    ModelStatus m_mlxStatus;
    std::optional<QUuid> m_currentSessionID;
    QString m_currentSessionFile;
    std::unique_ptr<MeetingPipeline::Capture> m_recorder;
    std::unique_ptr<SessionClock::Timer> m_timer;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
    QDateTime m_recordingDate; // when the running capture began, by the wall clock
    bool m_starting = false;   // from start until the capture runs or its start failed
    bool m_stopWhenStarted = false;
    std::function<void(std::optional<QString>)> m_startOutcome;
    bool m_working = false; // a recording or re-summary is processed, until its models are unloaded
    QList<std::shared_ptr<MeetingJourney>> m_queue; // meetings waiting for processing, in order
    std::shared_ptr<MeetingJourney> m_current;      // the meeting being processed
    int m_doneInRow = 0;                            // meetings processed since none was waiting
    int m_settingAside = 0;                         // meetings on their way into the capture folder, unsaved
    QList<UnsavedMeeting> m_unsaved;
    quint64 m_sessionsAsked = 0; // readings of the history asked for: only the last is listed
    ModelWorker m_history;       // reads the history for the page
    ModelWorker m_files;         // keeps recordings off the GUI thread; last, so it finishes first
};
