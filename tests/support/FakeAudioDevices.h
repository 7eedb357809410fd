/*
 * Answers the audio device interface from a map that tests fill through add() and may also read or
 * change directly. Setters write to the same public fields that the getters read, so a change
 * shows at once. An unknown identifier gives no value or false.
 */
#pragma once

#include "platform/audio/AudioDevices.h"

#include <QMap>

// An in-memory sound server: devices by identifier, one default per direction. A device listed in
// `fixedMute` refuses mute changes, like hardware without a mute control.
class FakeAudioDevices : public AudioDevices {
public:
    struct Device {
        bool input = false;
        QString name;
        float volume = 1.0f;
        bool muted = false;
    };

    // Identifiers count up from 1, so the initial defaults of 0 match no added device. Adding a
    // device does not make it a default.
    quint32 add(bool input, const QString& name) {
        const quint32 id = m_nextID++;
        devices.insert(id, Device{input, name});
        return id;
    }

    // The map is sorted by key, so devices come in the order they were added.
    QList<quint32> deviceIDs(bool input) override {
        QList<quint32> ids;
        for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
            if (it->input == input)
                ids.append(it.key());
        }
        return ids;
    }
    std::optional<QString> name(quint32 id) override {
        // Looked up with contains() first, because operator[] on a QMap would insert an empty
        // device for an unknown identifier.
        return devices.contains(id) ? std::optional(devices[id].name) : std::nullopt;
    }
    quint32 defaultDevice(bool input) override { return input ? defaultInput : defaultOutput; }
    bool setDefaultDevice(bool input, quint32 id) override {
        // The direction must match as well: an input's identifier is refused as the default
        // output, and the old default stays.
        if (!devices.contains(id) || devices[id].input != input)
            return false;
        (input ? defaultInput : defaultOutput) = id;
        return true;
    }
    std::optional<float> volume(quint32 id) override {
        return devices.contains(id) ? std::optional(devices[id].volume) : std::nullopt;
    }
    bool setVolume(quint32 id, float volume) override {
        if (!devices.contains(id))
            return false;
        // Kept as given, with no limit to a range: 1.5 reads back as 1.5.
        devices[id].volume = volume;
        return true;
    }
    std::optional<bool> isMuted(quint32 id) override {
        return devices.contains(id) ? std::optional(devices[id].muted) : std::nullopt;
    }
    bool setMuted(quint32 id, bool muted) override {
        // Counted before the checks, so refused attempts and writes that change nothing count too.
        ++muteWrites;
        if (!devices.contains(id) || fixedMute.contains(id))
            return false;
        devices[id].muted = muted;
        return true;
    }

    QMap<quint32, Device> devices;
    QList<quint32> fixedMute;
    quint32 defaultInput = 0;
    quint32 defaultOutput = 0;
    int muteWrites = 0;

private:
    quint32 m_nextID = 1;
};
