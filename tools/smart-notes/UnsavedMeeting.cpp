/*
 * Keeps meetings that have not reached the sessions folder, each in a capture folder with its
 * audio, and finds them again later. Two files carry the state: session.json marks a transcript
 * set aside, and the file at CaptureClaim::savedSessionPath() marks a meeting whose saving has
 * begun. setAside() writes the first and removes the second, markSaved() writes the second, and
 * forgetSession() removes both. all() and saved() each read one of them back and hand the folder's
 * claim over with the meeting.
 */
#include "tools/smart-notes/UnsavedMeeting.h"

#include "core/FileLog.h"
#include "tools/smart-notes/CaptureClaim.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/RecordingKeeper.h"

#include <QFile>

#include <algorithm>

namespace {

QString sessionPath(const QString& folder) {
    return folder + QStringLiteral("/session.json");
}

} // namespace

UnsavedMeeting UnsavedMeeting::setAside(const MeetingSession& session, bool transcribed,
                                        const QStringList& audio, std::shared_ptr<CaptureClaim> claim) {
    // Only a folder claim has room for a session beside the audio, so otherwise a new one is
    // created and the recordings are put into it. With a folder claim, `audio` is not used.
    if (!claim || !claim->isFolder()) {
        claim = CaptureClaim::create();
        for (const QString& path : audio)
            RecordingKeeper::keepFile(path, claim->path());
    }
    UnsavedMeeting meeting;
    QString error;
    if (transcribed) {
        // The session is attached only once it is on disk, so the meeting does not promise a
        // transcript that its folder lacks.
        if (MeetingSession::write(session, sessionPath(claim->path()), &error))
            meeting.session = session;
        else
            appLog(QStringLiteral("Smart Notes: could not keep the transcript of \"") + session.title +
                       QStringLiteral("\" with its audio in ") + claim->path() + QStringLiteral(": ") + error,
                   QStringLiteral("ERROR"));
    }
    // From here on the returned path counts, not the one the session was written under.
    meeting.folder = claim->setAside(true);
    // Not saved after all: a later launch lists it, or saves it from its own copy.
    QFile::remove(CaptureClaim::savedSessionPath(meeting.folder));
    meeting.audio = claim->files();
    meeting.duration = session.duration;
    meeting.date = session.date;
    meeting.claim = std::move(claim);
    return meeting;
}

QList<UnsavedMeeting> UnsavedMeeting::all() {
    QList<UnsavedMeeting> found;
    for (std::shared_ptr<CaptureClaim>& claim : CaptureClaim::unsaved()) {
        UnsavedMeeting meeting;
        meeting.folder = claim->path();
        meeting.audio = claim->files();
        meeting.session = MeetingSession::load(sessionPath(meeting.folder));
        if (meeting.session) {
            meeting.duration = meeting.session->duration;
            meeting.date = meeting.session->date;
        } else {
            // The longest file sets the length, not the sum: files of 1800 and 1795 seconds give
            // 1800.
            for (const QString& file : meeting.audio)
                meeting.duration = std::max(meeting.duration, CaptureFile::seconds(file));
            meeting.date = CaptureFile::startOf(meeting.audio, meeting.duration);
        }
        meeting.claim = std::move(claim);
        found.append(meeting);
    }
    return found;
}

QList<UnsavedMeeting> UnsavedMeeting::saved() {
    QList<UnsavedMeeting> found;
    for (std::shared_ptr<CaptureClaim>& claim : CaptureClaim::saved()) {
        UnsavedMeeting meeting;
        meeting.folder = claim->path();
        meeting.audio = claim->files();
        meeting.session = MeetingSession::load(CaptureClaim::savedSessionPath(meeting.folder));
        if (!meeting.session) {
            // Written whole or not at all; what else is there is left as it is for the user.
            appLog(QStringLiteral("Smart Notes: could not read the saved meeting in ") + meeting.folder,
                   QStringLiteral("ERROR"));
            // The claim is not moved out, so it goes with the list being walked.
            continue;
        }
        meeting.duration = meeting.session->duration;
        meeting.date = meeting.session->date;
        meeting.claim = std::move(claim);
        found.append(meeting);
    }
    return found;
}

bool UnsavedMeeting::markSaved(const MeetingSession& session, const QString& folder) {
    QString error;
    if (MeetingSession::write(session, CaptureClaim::savedSessionPath(folder), &error))
        return true;
    appLog(QStringLiteral("Smart Notes: could not note in ") + folder + QStringLiteral(" that \"") +
               session.title + QStringLiteral("\" is saved: ") + error,
           QStringLiteral("ERROR"));
    return false;
}

void UnsavedMeeting::forgetSession(const QString& folder) {
    // Either file may be absent; QFile::remove() then just returns false.
    QFile::remove(sessionPath(folder));
    QFile::remove(CaptureClaim::savedSessionPath(folder));
}
