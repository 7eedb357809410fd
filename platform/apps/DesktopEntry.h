#pragma once

#include <QHash>
#include <QString>

#include <optional>

// An installed application as an XDG desktop entry describes it.
struct DesktopEntry {
    QString id;   // the desktop file id, such as "org.example.Editor.desktop", or the file's path
    QString name; // its Name
    // The program it runs: TryExec, else the first word of Exec (after `env` and its settings),
    // unquoted; may be a bare name found on PATH.
    QString program;
    QString path; // the file

    // The application id the desktop uses for the entry's processes: the file id without ".desktop".
    QString applicationId() const;

    // The entry of an application in the given file, under the given id; none when the file is not
    // a readable, visible application entry.
    static std::optional<DesktopEntry> fromFile(const QString& path, const QString& id);
};

// The keys of a desktop file's main group with their raw values (the first of repeated keys); empty
// when the file cannot be read.
QHash<QString, QString> desktopEntryKeys(const QString& path);
