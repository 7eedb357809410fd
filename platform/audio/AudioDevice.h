#pragma once

#include <QList>
#include <QString>

class AudioDevices;

// An audio input or output device of the sound server, as the device pickers list it.
struct AudioDevice {
    quint32 id = 0;
    QString name;

    bool operator==(const AudioDevice&) const = default;

    // The devices that can record (input) or play, in the server's order; empty on any failure.
    static QList<AudioDevice> all(AudioDevices& devices, bool input);
    // "Unknown Device" when the name cannot be read, also for device 0.
    static QString nameOf(AudioDevices& devices, quint32 id);
};
