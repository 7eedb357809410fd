#pragma once

#include "tools/smart-notes/MeetingSummary.h"
#include "tools/smart-notes/TranscriptLine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One saved meeting. Each lives in its own JSON file, named by its id, in the private sessions
// folder under $XDG_DATA_HOME/Quinble; the folder's content is the only state.
struct MeetingSession {
    QUuid id;
    QDateTime date;
    QString title;
    double duration = 0;
    QList<TranscriptLine> transcript;
    MeetingSummary summary;
    // What a newer version wrote into the file and this one does not read, written back as it was.
    QJsonObject otherFields = {};

    bool operator==(const MeetingSession&) const = default;

    // Minutes and two-digit seconds ("12:34"); minutes are not folded into hours.
    QString durationText() const { return durationText(duration); }
    static QString durationText(double seconds);
    // A copy with a new summary; what a newer version wrote into the old one stays.
    MeetingSession withSummary(const MeetingSummary& newSummary) const;

    // Every readable session, newest first; files that cannot be read or decoded, and anything but
    // a regular file, are skipped.
    static QList<MeetingSession> loadAll();
    // The session in one file, when it is a regular file that decodes. `readError` takes the
    // system's reason when the file could not be read at all (not when it is no session).
    static std::optional<MeetingSession> load(const QString& path, QString* readError = nullptr);
    // Replaces the session's file atomically; true once it is on disk. On failure (a full or
    // read-only store, or a duration or line start that is not finite) an older file stays as it
    // was and `error` says why.
    static bool save(const MeetingSession& session, QString* error = nullptr);
    // Writes the session's file form to `path` the same way.
    static bool write(const MeetingSession& session, const QString& path, QString* error = nullptr);
    // Removes the file named by the id; a missing file is no error.
    static void remove(const QUuid& id);

    static QString sessionsFolder();
    // The file of the session with this id.
    static QString filePath(const QUuid& id);
    // Kept audio, one subfolder per recording.
    static QString recordingsFolder();
    // Creates the folder and missing parents; the folder itself is made private (0700). False with
    // errno set by the call that failed.
    static bool makePrivateFolder(const QString& path);

    // The file form, exposed for the store's tests.
    static QByteArray encode(const MeetingSession& session, bool* ok);
    static std::optional<MeetingSession> decode(const QByteArray& bytes);
};
