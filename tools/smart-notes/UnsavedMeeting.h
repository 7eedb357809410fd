#pragma once

#include "tools/smart-notes/MeetingSession.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CaptureClaim;

// A meeting whose session file could not be written: its audio, and its session where that could be
// written beside it, set aside together in a folder of the capture folder until the sessions folder
// takes it.
struct UnsavedMeeting {
    QString folder;
    // None when the transcript could not be written either: the audio is then transcribed again.
    std::optional<MeetingSession> session;
    QStringList audio;
    // The length and beginning of the recording, read from the audio when there is no session.
    double duration = 0;
    QDateTime date;
    // Held while this process has the meeting in hand.
    std::shared_ptr<CaptureClaim> claim;

    bool operator==(const UnsavedMeeting& other) const {
        return folder == other.folder && session == other.session;
    }

    // Writes the session beside the audio in the claim's folder (a new one when the audio has none)
    // and sets the folder aside; the meeting has no session when it could not be written there, or
    // was not `transcribed` (its processing was stopped).
    static UnsavedMeeting setAside(const MeetingSession& session, bool transcribed, const QStringList& audio,
                                   std::shared_ptr<CaptureClaim> claim);
    // Every meeting set aside, oldest first, claimed now.
    static QList<UnsavedMeeting> all();
    // Every meeting a process was saving, or had saved without keeping or removing its audio yet, when
    // it ended; oldest first, claimed now.
    static QList<UnsavedMeeting> saved();
    // Just before the meeting is saved: its recording's folder holds it from now on, so that however
    // the process ends, the meeting is saved from it and never transcribed again. False (logged) when
    // it cannot be written.
    static bool markSaved(const MeetingSession& session, const QString& folder);
    // Once the meeting is saved and its audio kept or removed: what the folder held of it goes, so the
    // folder goes with its claim.
    static void forgetSession(const QString& folder);
};
