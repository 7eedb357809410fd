#pragma once

#include <QList>
#include <QString>

#include <optional>

// The sound server's input and output devices, their defaults, volume and mute. A device is named
// by an identifier that is never 0; 0 stands for "no device".
class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    // Outputs, or inputs that are real sources (not monitors of an output), in the server's order.
    virtual QList<quint32> deviceIDs(bool input) = 0;
    virtual std::optional<QString> name(quint32 id) = 0;
    // 0 when there is none or it cannot be read; an input default that is only a monitor counts as none.
    virtual quint32 defaultDevice(bool input) = 0;
    // Changes only the default; streams are not moved by this call.
    virtual bool setDefaultDevice(bool input, quint32 id) = 0;

    // Loudest channel, 1.0 being the device's normal level.
    virtual std::optional<float> volume(quint32 id) = 0;
    virtual bool setVolume(quint32 id, float volume) = 0;
    virtual std::optional<bool> isMuted(quint32 id) = 0;
    virtual bool setMuted(quint32 id, bool muted) = 0;
};
