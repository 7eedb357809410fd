#pragma once

#include "tools/smart-notes/MeetingPipeline.h"
#include "tools/smart-notes/MeetingSession.h"
#include "tools/smart-notes/UnsavedMeeting.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ModelWorker;

// One meeting on its way from the queue to the history: its recording's files, the transcript and
// summary made of them, and its end, saved (its audio kept in a folder of its own or removed) or set
// aside unsaved with its audio until a launch can save it. The tool takes one at a time, in order; the
// page names the one under way. A re-summary travels the summarising part only, into `sessionID`.
class MeetingJourney {
public:
    // A recording the user stopped, or that ended by itself with `failure`; its files come at its stop.
    static std::shared_ptr<MeetingJourney> recorded(const QString& title, const QDateTime& began,
                                                    const std::optional<QString>& failure);
    // A recording that a process left behind when it ended.
    static std::shared_ptr<MeetingJourney> leftBehind(const MeetingPipeline::Output& output,
                                                      const QString& title, const QDateTime& now);
    // A meeting an earlier launch could not save: only saved when its transcript was kept with it,
    // else transcribed again.
    static std::shared_ptr<MeetingJourney> unsaved(const UnsavedMeeting& meeting, const QString& title,
                                                   const QDateTime& now);
    // A new summary of a shown transcript, for the meeting of that id in `sessionFile` when there is one.
    static std::shared_ptr<MeetingJourney> resummary(const QString& title,
                                                     const std::optional<QUuid>& sessionID,
                                                     const QString& sessionFile,
                                                     const QList<TranscriptLine>& lines);

    // The stop has closed the files: the journey can go on.
    void stopped(MeetingPipeline::Output stoppedOutput);
    QStringList audio() const;
    MeetingSession session() const;
    // What the card says while it is transcribed; a meeting left behind shows how far it is.
    QString transcribingMessage(double fraction) const;
    bool canCancel() const { return !transcribed && !heard && !cancelled; }

    // Before it is saved: its recording's folder holds the meeting until its audio is kept or removed,
    // so no later launch takes the audio for a recording to transcribe again.
    void markSaved() const;
    // Writes the session; the reason, also logged, when it could not.
    std::optional<QString> save() const;
    // Writes a session into `path`, or into the file named by its id when none is given.
    static std::optional<QString> store(const MeetingSession& session, const QString& path = {});
    // Once saved: the audio moves into its own folder of the recordings folder, named by when it was
    // recorded, or goes; then the recording's folder forgets the meeting. `notKept` hears, on the GUI
    // thread, where audio that could not move is.
    void disposeAudio(bool keep, ModelWorker& files, QObject* context,
                      std::function<void(const QString& message)> notKept) const;
    // Unsaved: its audio, with the session when it was `transcribed`, goes into a folder of the
    // capture folder that launches take up again; `done` hears where, on the GUI thread.
    void setAside(bool withTranscript, ModelWorker& files, QObject* context,
                  std::function<void(const UnsavedMeeting&)> done) const;
    // The folder of the recordings folder that takes its audio: its recording's UTC time,
    // 2025-03-04T10-15-30Z.
    QString recordingFolderName() const;

    QUuid id = QUuid::createUuid(); // of the session it becomes
    QString title;
    QDateTime date;                 // when its recording began
    std::optional<QUuid> sessionID; // a re-summary's meeting
    QString sessionFile;            // and the file it was opened from
    MeetingPipeline::Output output;
    bool isStopped = false;         // its files are closed: it can be processed
    bool recovered = false;         // a process that ended left it behind
    bool transcribed = false;       // kept unsaved with its transcript and summary: only the save is left
    bool heard = false;             // its transcription has answered
    bool cancelled = false;         // the user stopped its processing
    std::optional<QString> failure; // why the capture ended by itself
    std::optional<QString> notice;  // a fallback answered for the chosen engine
    QList<TranscriptLine> lines;
    MeetingSummary summary;
};
