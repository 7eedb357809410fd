#pragma once

#include <QHash>
#include <QString>

#include <optional>

// An installed application as an XDG desktop entry describes it.
struct DesktopEntry {
    QString id;      // the desktop file id, such as "org.example.Editor.desktop"
    QString name;    // its Name
    QString program; // the program its Exec line starts, unquoted; may be a bare name found on PATH

    // The entry of an application in the given file, under the given id; none when the file is not
    // a readable, visible application entry.
    static std::optional<DesktopEntry> fromFile(const QString& path, const QString& id);
};

// The keys of a desktop file's main group with their raw values (the first of repeated keys); empty
// when the file cannot be read.
QHash<QString, QString> desktopEntryKeys(const QString& path);
