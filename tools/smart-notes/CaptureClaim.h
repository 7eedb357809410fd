#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFileInfo;

// A recording's own folder under the capture folder, claimed by this process for as long as the
// object lives: an exclusive lock, which the system drops when the process ends however it ends, so
// that a later launch tells a live recording from one left behind. The folder goes with the claim
// once it is empty.
class CaptureClaim {
public:
    // A new folder, claimed. Where it cannot be made the files' own creation reports why.
    static std::shared_ptr<CaptureClaim> create();
    // What no running process claims in the capture folder, claimed now: recording folders, and
    // capture files lying there by themselves. What was set aside or saved is not among them.
    static QList<std::shared_ptr<CaptureClaim>> leftovers();
    // The folders of meetings set aside unsaved, claimed now, oldest first.
    static QList<std::shared_ptr<CaptureClaim>> unsaved();
    // The folders whose meeting was saved, or was being saved, when the process that had them
    // ended: only their audio is left to keep or remove. Claimed now, oldest first.
    static QList<std::shared_ptr<CaptureClaim>> saved();
    // The file in a recording's folder that holds its meeting from just before it is saved until its
    // audio has been kept or removed: the folder is then never taken for a recording to transcribe.
    static QString savedSessionPath(const QString& folder);

    ~CaptureClaim();
    CaptureClaim(const CaptureClaim&) = delete;
    CaptureClaim& operator=(const CaptureClaim&) = delete;

    // The folder (or the lone file).
    QString path() const { return m_path; }
    // The capture files it holds.
    QStringList files() const;
    bool isFolder() const { return m_isFolder; }
    // Keeps what it holds from every later launch's leftovers under a name they skip: a meeting
    // that could not be saved (`unsaved` true), which later launches take up again, or the audio of
    // a saved meeting that could not be kept elsewhere. Answers the folder that holds the audio now.
    QString setAside(bool unsaved);

private:
    CaptureClaim(QString path, int fd, bool isFolder);
    // The folders of the capture folder that are `wanted` and that nobody holds, claimed now.
    static QList<std::shared_ptr<CaptureClaim>>
    claimFolders(const std::function<bool(const QFileInfo&)>& wanted);

    QString m_path;
    int m_fd;
    bool m_isFolder;
};
