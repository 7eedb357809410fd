#pragma once

#include <QIcon>
#include <QList>
#include <QString>

class AudioStreams;

// An application producing audio now: its playback streams grouped by process.
struct AudioProcess {
    quint32 id = 0;
    qint64 pid = 0;
    QString name;
    QIcon icon;

    // In the order the server lists their first playing stream; this program's own are left out.
    static QList<AudioProcess> running(AudioStreams& streams);
};
