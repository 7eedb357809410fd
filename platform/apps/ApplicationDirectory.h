#pragma once

#include "platform/apps/DesktopEntry.h"

#include <QStringList>

#include <optional>

// The installed applications: desktop entries under the XDG applications folders, the first
// folder taking precedence for an id found in several.
class ApplicationDirectory {
public:
    explicit ApplicationDirectory(QStringList folders);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS with /applications.
    static ApplicationDirectory standard();

    // The entry of a desktop file id, or of an entry's path as entryAt gives it.
    std::optional<DesktopEntry> find(const QString& id) const;
    // The entry in a chosen file, its id taken from its place under the folders (else its path).
    std::optional<DesktopEntry> entryAt(const QString& path) const;
    // Where a picker starts: the last folder that exists, the system's own applications.
    QString pickerFolder() const;

private:
    QString idOf(const QString& path) const;

    QStringList m_folders;
};
