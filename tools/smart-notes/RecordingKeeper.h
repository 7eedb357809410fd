#pragma once

#include <QString>
#include <QStringList>

class CaptureClaim;

// Moves a recording's capture files out of the hidden capture folder into a folder of the
// recordings folder. Runs off the GUI thread: a move across file systems copies the audio.
class RecordingKeeper {
public:
    // Moves the files into `folder`, made private on the way. Files that cannot move stay, set aside
    // with their claim so that no later launch takes them up again; an empty `folder` does not
    // stay. Answers the folders that hold the audio now.
    static QStringList keep(const QStringList& paths, const QString& folder, CaptureClaim* claim);
    // Moves a file into a folder, across file systems too (copy, sync, remove); false leaves it,
    // and the reason is logged.
    static bool keepFile(const QString& path, const QString& folder);
};
