#pragma once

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
