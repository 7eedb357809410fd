#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// One row of the mixer: an application producing audio with the volume and mute chosen for it.
struct AppAudioStream {
    quint32 id = 0;
    QString name;
    QIcon icon; // null when the application has none
    QColor tint;
    float volume = 1.0f;
    bool muted = false;
};
