/*
 * Builds the device list by asking AudioDevices for the ids and then for each name.
 */
#include "platform/audio/AudioDevice.h"

#include "platform/audio/AudioDevices.h"

QList<AudioDevice> AudioDevice::all(AudioDevices& devices, bool input) {
    QList<AudioDevice> result;
    for (quint32 id : devices.deviceIDs(input))
        result.append(AudioDevice{id, nameOf(devices, id)});
    return result;
}

QString AudioDevice::nameOf(AudioDevices& devices, quint32 id) {
    // Device 0 means no device, so its name is not asked for.
    const auto found = id == 0 ? std::nullopt : devices.name(id);
    return found.value_or(QStringLiteral("Unknown Device"));
}
