#pragma once

#include <QString>
#include <QStringList>

class CaptureClaim;

// Moves a recording's capture files out of the hidden capture folder into a folder of the
// recordings folder. Runs off the GUI thread: a move across file systems copies the audio.
class RecordingKeeper {
public:
    // Moves the files into a new private folder of `parent` named `name`, or `name`-`suffix` when
    // another meeting has that one already: one meeting, one folder. A folder that already holds one
    // of the files, whole or in part (a process ended while keeping them), takes the rest. Files that cannot
    // move stay, set aside with their claim so that no later launch takes them up again; a folder left empty
    // does not stay. Answers the folders that hold the audio now.
    static QStringList keep(const QStringList& paths, const QString& parent, const QString& name,
                            const QString& suffix, CaptureClaim* claim);
    // Moves a file into a folder, across file systems too (copy, sync, remove); false leaves it,
    // and the reason is logged.
    static bool keepFile(const QString& path, const QString& folder);
};
