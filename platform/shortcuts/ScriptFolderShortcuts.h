#pragma once

#include "platform/shortcuts/UserShortcuts.h"

#include <sys/types.h>

// Shortcuts are executable files in one folder, named exactly as the shortcut. Only a regular file
// that the owner holds and nobody else may write is run, directly (no shell, no arguments), with
// its output going to the null device.
class ScriptFolderShortcuts : public UserShortcuts {
public:
    // $XDG_CONFIG_HOME/Quinble/Shortcuts
    static QString standardFolder();

    // `owner` is the user whose files may run, normally this process's user.
    ScriptFolderShortcuts(QString folder, uid_t owner);

    bool runShortcut(const QString& name) override;
    QStringList listShortcuts() const override;

private:
    bool isRunnable(const QString& name) const;

    QString m_folder;
    uid_t m_owner;
};

// A name that can only mean a file directly inside the folder: not empty, no "/" or NUL, no
// leading "-", not "." or "..".
bool isValidShortcutName(const QString& name);
