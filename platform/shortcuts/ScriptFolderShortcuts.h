#pragma once

#include "platform/shortcuts/UserShortcuts.h"

#include <QString>

#include <sys/types.h>

// Shortcuts are executable files in one folder, named exactly as the shortcut. Only a regular file
// that the owner holds and nobody else may write is run, directly (no shell, no arguments), with
// its output going to the null device.
class ScriptFolderShortcuts : public UserShortcuts {
public:
    // $XDG_CONFIG_HOME/Quinble/Shortcuts
    static QString standardFolder();

    // `owner` is the user whose files may run, normally this process's user; `opener` shows a
    // folder (tests pass their own program).
    ScriptFolderShortcuts(QString folder, uid_t owner, QString opener = QStringLiteral("xdg-open"));

    bool runShortcut(const QString& name) override;
    QStringList listShortcuts() const override;
    // The folder is created private (0700): its scripts run as this user.
    void openFolder() override;

private:
    bool isRunnable(const QString& name) const;

    QString m_folder;
    uid_t m_owner;
    QString m_opener;
};

// A name that can only mean a file directly inside the folder: not empty, no "/" or NUL, no
// leading "-", not "." or "..".
bool isValidShortcutName(const QString& name);
