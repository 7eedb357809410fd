#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One process of the current user.
struct UserProcess {
    QString executable;  // the file the process runs, empty when unreadable
    QStringList command; // its command line, argv[0] first
    QString cgroup; // its control group's path, such as "/user.slice/…/app-gnome-org.example.Editor-42.scope"
    QString launchedDesktopFile; // the desktop file it was launched from (GIO_LAUNCHED_DESKTOP_FILE)
    QString flatpakId;           // the Flatpak application it runs in, empty outside one
};

// The processes the current user runs.
class ProcessList {
public:
    virtual ~ProcessList() = default;
    virtual QList<UserProcess> processes() const = 0;
};
