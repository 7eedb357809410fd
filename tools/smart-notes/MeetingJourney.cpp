/*
 * Builds the state of one meeting under way and carries out its end. Factories fill in what a
 * meeting's origin already knows: a live recording gains its files later through stopped(), while
 * a leftover or unsaved one arrives stopped. session() turns the current fields into the record
 * that markSaved, save and setAside hand on. For a recording the order is markSaved, then save,
 * then disposeAudio, so its folder holds the session until the audio is dealt with. Moving files
 * runs on the ModelWorker with copies of the fields, and the outcome goes back through
 * ModelWorker::answer.
 */
#include "tools/smart-notes/MeetingJourney.h"

#include "core/FileLog.h"
#include "tools/smart-notes/CaptureClaim.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/ModelWorker.h"
#include "tools/smart-notes/RecordingKeeper.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// A length as the card says it: seconds under a minute, else whole minutes.
QString lengthText(double seconds) {
    // Never less than one, so a recording of 0.2 seconds reads "1 second" and not "0 seconds".
    const qint64 whole = std::max<qint64>(1, std::llround(seconds));
    if (whole < 60)
        return QStringLiteral("%1 %2").arg(whole).arg(whole == 1 ? QStringLiteral("second")
                                                                 : QStringLiteral("seconds"));
    // Rounded to the nearest minute from the unrounded length: 89 seconds read "1 minute", 90 read
    // "2 minutes". 59.6 seconds have already rounded to 60 above and come out here as "1 minute".
    const qint64 minutes = std::llround(seconds / 60);
    return QStringLiteral("%1 %2").arg(minutes).arg(minutes == 1 ? QStringLiteral("minute")
                                                                 : QStringLiteral("minutes"));
}

} // namespace

std::shared_ptr<MeetingJourney> MeetingJourney::recorded(const QString& title, const QDateTime& began,
                                                         const std::optional<QString>& failure) {
    auto journey = std::make_shared<MeetingJourney>();
    journey->title = title;
    journey->date = began;
    journey->failure = failure;
    return journey;
}

std::shared_ptr<MeetingJourney> MeetingJourney::leftBehind(const MeetingPipeline::Output& output,
                                                           const QString& title, const QDateTime& now) {
    auto journey = std::make_shared<MeetingJourney>();
    journey->title = title;
    // A leftover whose beginning is unknown takes the present time, since the date later sorts the
    // history and names the audio's folder.
    journey->date = output.startedAt.isValid() ? output.startedAt : now;
    journey->output = output;
    journey->isStopped = true;
    journey->recovered = true;
    return journey;
}

std::shared_ptr<MeetingJourney> MeetingJourney::unsaved(const UnsavedMeeting& meeting, const QString& title,
                                                        const QDateTime& now) {
    auto journey = std::make_shared<MeetingJourney>();
    journey->title = title;
    journey->date = meeting.date.isValid() ? meeting.date : now;
    journey->output.duration = meeting.duration;
    journey->output.claim = meeting.claim;
    // The list does not say which file is which, so each path goes to its slot by what CaptureFile
    // makes of it. Were two of one kind listed, the later would replace the earlier.
    for (const QString& file : meeting.audio)
        (CaptureFile::isSystemAudio(file) ? journey->output.systemPath : journey->output.micPath) = file;
    journey->isStopped = true;
    // Without a kept session the audio has to be transcribed again, which makes this a recovered
    // meeting with the progress message of one.
    journey->recovered = !meeting.session;
    if (meeting.session) {
        // The kept id replaces the fresh one, so that save() writes the file named by the id the
        // meeting already had. The kept title likewise wins over the one passed in.
        journey->id = meeting.session->id;
        journey->title = meeting.session->title;
        journey->lines = meeting.session->transcript;
        journey->summary = meeting.session->summary;
        journey->transcribed = true;
    }
    return journey;
}

std::shared_ptr<MeetingJourney> MeetingJourney::resummary(const QString& title,
                                                          const std::optional<QUuid>& sessionID,
                                                          const QString& sessionFile,
                                                          const QList<TranscriptLine>& lines) {
    auto journey = std::make_shared<MeetingJourney>();
    journey->title = title;
    journey->sessionID = sessionID;
    journey->sessionFile = sessionFile;
    journey->lines = lines;
    return journey;
}

void MeetingJourney::stopped(MeetingPipeline::Output stoppedOutput) {
    output = std::move(stoppedOutput);
    isStopped = true;
}

// System audio first, then the microphone; a capture that left no file is passed over, so the list
// holds none, one or two paths.
QStringList MeetingJourney::audio() const {
    QStringList paths;
    for (const std::optional<QString>& path : {output.systemPath, output.micPath})
        if (path)
            paths.append(*path);
    return paths;
}

// A snapshot of the fields as they stand now: before transcription and summary have answered, the
// lines and summary are still empty.
MeetingSession MeetingJourney::session() const {
    return {id, date, title, output.duration, lines, summary};
}

QString MeetingJourney::transcribingMessage(double fraction) const {
    if (!recovered)
        return QStringLiteral("Transcribing audio…");
    // The fraction is clamped and then cut, not rounded: 0.256 shows 25%, and 100% appears only at
    // 1.0. The length is joined on outside arg(), so only the percentage is substituted.
    return QStringLiteral("Processing an interrupted meeting of ") + lengthText(output.duration) +
           QStringLiteral("… %1%").arg(qint64(std::clamp(fraction, 0.0, 1.0) * 100));
}

void MeetingJourney::markSaved() const {
    // A journey without a claimed folder, such as a re-summary, has nowhere to leave the mark and
    // passes through unchanged.
    if (output.claim && output.claim->isFolder())
        UnsavedMeeting::markSaved(session(), output.claim->path());
}

std::optional<QString> MeetingJourney::save() const {
    return store(session());
}

// The result is the reason of a failure, so an empty optional means success. Only the way without
// a path creates the sessions folder; a given path needs its folder to be there already.
std::optional<QString> MeetingJourney::store(const MeetingSession& session, const QString& path) {
    QString error;
    if (path.isEmpty() ? MeetingSession::save(session, &error) : MeetingSession::write(session, path, &error))
        return std::nullopt;
    appLog(QStringLiteral("Smart Notes: could not save \"") + session.title + QStringLiteral("\": ") + error,
           QStringLiteral("ERROR"));
    return error;
}

// Cut to whole seconds, in UTC, with hyphens for the colons: a recording begun at 12:15:30.8 at
// +02:00 gives 2025-03-04T10-15-30Z.
QString MeetingJourney::recordingFolderName() const {
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate).replace(QLatin1Char(':'), QLatin1Char('-'));
}

void MeetingJourney::disposeAudio(bool keep, ModelWorker& files, QObject* context,
                                  std::function<void(const QString&)> notKept) const {
    const QStringList paths = audio();
    // Only once the audio is dealt with does its folder forget the meeting: until then a later launch
    // finishes this, and never takes the audio for a recording to transcribe.
    const auto forget = [](const std::shared_ptr<CaptureClaim>& claim) {
        if (claim && claim->isFolder())
            UnsavedMeeting::forgetSession(claim->path());
    };
    // Nothing to keep: the files are removed at once on the calling thread, and notKept is not
    // called. The folder forgets its meeting even when there was no audio at all.
    if (!keep || paths.isEmpty()) {
        for (const QString& path : paths)
            QFile::remove(path);
        forget(output.claim);
        return;
    }
    // The files stay claimed until they have moved or been set aside.
    files.run([context = QPointer<QObject>(context), paths, name = recordingFolderName(),
               idText = id.toString(QUuid::WithoutBraces).toUpper(), claim = output.claim, forget,
               notKept = std::move(notKept)] {
        const QString parent = MeetingSession::recordingsFolder();
        // The closure owns a share of the claim, so the raw pointer stays valid and the folder
        // stays claimed for the whole move, even if the journey is gone by then.
        const QStringList where = RecordingKeeper::keep(paths, parent, name, idText, claim.get());
        forget(claim);
        // One place inside the recordings folder means that the move worked. The added slash keeps
        // a sibling whose name merely begins the same from matching. More than one place, or one
        // elsewhere, is told to the user.
        if (where.size() == 1 && where[0].startsWith(parent + QLatin1Char('/')))
            return;
        const QString message =
            QStringLiteral("Couldn’t move the audio to the recordings folder. Its audio is kept in ") +
            where.join(QStringLiteral(" and ")) + QLatin1Char('.');
        ModelWorker::answer(context, [notKept, message] { notKept(message); });
    });
}

void MeetingJourney::setAside(bool withTranscript, ModelWorker& files, QObject* context,
                              std::function<void(const UnsavedMeeting&)> done) const {
    // Session, paths and claim are copied here, on the calling thread, so the worker neither reads
    // the journey nor sees later changes to it.
    files.run([context = QPointer<QObject>(context), session = session(), withTranscript, paths = audio(),
               claim = output.claim, done = std::move(done)] {
        const UnsavedMeeting meeting = UnsavedMeeting::setAside(session, withTranscript, paths, claim);
        ModelWorker::answer(context, [done, meeting] { done(meeting); });
    });
}
