#pragma once

#include "platform/audio/AudioDevices.h"

#include <QByteArray>

#include <pulse/volume.h>

class PulseAudioConnection;

// Outputs are the server's sinks, inputs its sources that are not monitors, each named by its
// description. Sinks and sources are numbered apart, so identifiers carry the kind in the top bit
// and the server's index plus one below it.
class PulseAudioDevices : public AudioDevices {
public:
    explicit PulseAudioDevices(PulseAudioConnection& connection);

    QList<quint32> deviceIDs(bool input) override;
    std::optional<QString> name(quint32 id) override;
    quint32 defaultDevice(bool input) override;
    bool setDefaultDevice(bool input, quint32 id) override;
    std::optional<float> volume(quint32 id) override;
    bool setVolume(quint32 id, float volume) override;
    std::optional<bool> isMuted(quint32 id) override;
    bool setMuted(quint32 id, bool muted) override;

    struct Device {
        quint32 id = 0;
        QByteArray name;
        QString description;
        pa_cvolume volume{};
        bool muted = false;
        bool monitor = false;
    };

private:
    QList<Device> list(bool input);
    std::optional<Device> device(quint32 id);
    std::optional<Device> deviceNamed(bool input, const QByteArray& name);

    PulseAudioConnection& m_connection;
};
