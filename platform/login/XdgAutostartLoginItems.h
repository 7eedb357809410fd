#pragma once

#include "platform/login/LoginItems.h"

#include <QString>

// Launch at login through an XDG autostart entry that starts the given executable.
class XdgAutostartLoginItems : public LoginItems {
public:
    // $XDG_CONFIG_HOME/autostart/org.quinble.Quinble.desktop
    static QString standardEntryPath();

    XdgAutostartLoginItems(QString entryPath, QString executable);

    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

private:
    QString m_entryPath;
    QString m_executable;
};

// The Exec value that runs exactly this program: quoted, with the characters quoting requires and
// "%" escaped, then escaped as a desktop-entry string.
QString desktopExecValue(const QString& program);
