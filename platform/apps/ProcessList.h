#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One process of the current user.
struct UserProcess {
    QString executable;  // the file the process runs, empty when unreadable
    QStringList command; // its command line, argv[0] first
};

// The processes the current user runs.
class ProcessList {
public:
    virtual ~ProcessList() = default;
    virtual QList<UserProcess> processes() const = 0;
};
