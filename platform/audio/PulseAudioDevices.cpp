/*
 * Lists and controls PulseAudio sinks and sources under one kind of identifier. Queries go through
 * the connection's run, with collect copying each reported entry into a Device; nothing is cached,
 * so each query asks the server again. Changes of the default and the volume look the device up
 * first, since they need its name or its channel levels. Setting the mute needs only the index
 * held in the identifier.
 */
#include "platform/audio/PulseAudioDevices.h"

#include "platform/audio/PulseAudioConnection.h"

#include <pulse/introspect.h>

#include <cmath>

namespace {

// Source 4 becomes 0x80000005, sink 4 becomes 5. The added one keeps sink 0 apart from identifier
// 0, which means no device.
constexpr quint32 kSourceBit = 0x80000000u;

bool isSource(quint32 id) {
    return (id & kSourceBit) != 0;
}

// Refuses 0 and also the bare source bit, which has no index below it.
bool isDeviceID(quint32 id) {
    return (id & ~kSourceBit) != 0;
}

// Only for identifiers that pass isDeviceID; for the others the subtraction would wrap to the
// highest index.
uint32_t serverIndex(quint32 id) {
    return (id & ~kSourceBit) - 1;
}

using Device = PulseAudioDevices::Device;

// A sink is not a monitor itself, so the last field is false.
Device deviceOf(const pa_sink_info& info) {
    return Device{info.index + 1, info.name,      QString::fromUtf8(info.description),
                  info.volume,    info.mute != 0, false};
}

Device deviceOf(const pa_source_info& info) {
    return Device{(info.index + 1) | kSourceBit,
                  info.name,
                  QString::fromUtf8(info.description),
                  info.volume,
                  info.mute != 0,
                  info.monitor_of_sink != PA_INVALID_INDEX};
}

struct DevicesReply : PulseAudioConnection::Request {
    QList<Device> devices;
};

// Serves lists and single lookups alike, which both report entries and then an end mark. An error
// gives a negative `eol` and leaves `ok` false. Entries are copied because `info` is only valid
// during the call.
template <typename Info> void collect(pa_context*, const Info* info, int eol, void* userdata) {
    auto* reply = static_cast<DevicesReply*>(userdata);
    if (eol > 0)
        reply->ok = true;
    else if (eol == 0 && info)
        reply->devices.append(deviceOf(*info));
}

// For requests that return no data: the server's verdict becomes the result of run.
void succeeded(pa_context*, int success, void* userdata) {
    static_cast<PulseAudioConnection::Request*>(userdata)->ok = success != 0;
}

bool isUsable(const Device& device, bool input) {
    return !input || !device.monitor;
}

} // namespace

PulseAudioDevices::PulseAudioDevices(PulseAudioConnection& connection)
    : m_connection(connection) {}

QList<quint32> PulseAudioDevices::deviceIDs(bool input) {
    QList<quint32> ids;
    for (const Device& device : list(input)) {
        if (isUsable(device, input))
            ids.append(device.id);
    }
    return ids;
}

std::optional<QString> PulseAudioDevices::name(quint32 id) {
    if (const auto found = device(id))
        return found->description;
    return std::nullopt;
}

// Returns 0 when the server does not answer, has no default, or has a monitor as its default
// source.
quint32 PulseAudioDevices::defaultDevice(bool input) {
    const auto defaults = m_connection.defaultDevices();
    if (!defaults)
        return 0;
    const auto found = deviceNamed(input, input ? defaults->source : defaults->sink);
    return found && isUsable(*found, input) ? found->id : 0;
}

bool PulseAudioDevices::setDefaultDevice(bool input, quint32 id) {
    const auto found = device(id);
    // The kind in the identifier must match `input`, or a sink's name would be sent as the default
    // source.
    if (!found || isSource(id) != input || !isUsable(*found, input))
        return false;
    PulseAudioConnection::Request reply;
    return m_connection.run(reply, [&](pa_context* c) {
        return input ? pa_context_set_default_source(c, found->name.constData(), succeeded, &reply)
                     : pa_context_set_default_sink(c, found->name.constData(), succeeded, &reply);
    });
}

std::optional<float> PulseAudioDevices::volume(quint32 id) {
    // The loudest channel stands for the device: a highest level of 32768 against the norm of
    // 65536 gives 0.5. Levels above the norm give more than 1.
    if (const auto found = device(id))
        return float(pa_cvolume_max(&found->volume)) / float(PA_VOLUME_NORM);
    return std::nullopt;
}

bool PulseAudioDevices::setVolume(quint32 id, float volume) {
    auto found = device(id);
    // NaN and infinity are refused before the rounding, which has no defined result for them.
    if (!found || !std::isfinite(volume) || volume < 0)
        return false;
    // With channels at 65536 and 32768, a volume of 0.5 gives the target 32768, and scaling makes
    // them 32768 and 16384.
    pa_cvolume levels = found->volume;
    const auto target = pa_volume_t(std::lround(double(volume) * PA_VOLUME_NORM));
    // Scaling keeps the balance between channels; a silent device has none to keep.
    if (pa_cvolume_max(&levels) == PA_VOLUME_MUTED)
        pa_cvolume_set(&levels, levels.channels, target);
    else
        pa_cvolume_scale(&levels, target);
    PulseAudioConnection::Request reply;
    const uint32_t index = serverIndex(id);
    return m_connection.run(reply, [&](pa_context* c) {
        return isSource(id) ? pa_context_set_source_volume_by_index(c, index, &levels, succeeded, &reply)
                            : pa_context_set_sink_volume_by_index(c, index, &levels, succeeded, &reply);
    });
}

std::optional<bool> PulseAudioDevices::isMuted(quint32 id) {
    if (const auto found = device(id))
        return found->muted;
    return std::nullopt;
}

bool PulseAudioDevices::setMuted(quint32 id, bool muted) {
    // No lookup first: an index that no longer exists is refused by the server, and run returns
    // false.
    if (!isDeviceID(id))
        return false;
    PulseAudioConnection::Request reply;
    const uint32_t index = serverIndex(id);
    return m_connection.run(reply, [&](pa_context* c) {
        return isSource(id) ? pa_context_set_source_mute_by_index(c, index, muted, succeeded, &reply)
                            : pa_context_set_sink_mute_by_index(c, index, muted, succeeded, &reply);
    });
}

// For inputs this still contains the monitors, which deviceIDs filters out. A failed request gives
// an empty list, just like a server without devices.
QList<PulseAudioDevices::Device> PulseAudioDevices::list(bool input) {
    DevicesReply reply;
    const bool ok = m_connection.run(reply, [&](pa_context* c) {
        return input ? pa_context_get_source_info_list(c, collect<pa_source_info>, &reply)
                     : pa_context_get_sink_info_list(c, collect<pa_sink_info>, &reply);
    });
    return ok ? reply.devices : QList<Device>{};
}

std::optional<PulseAudioDevices::Device> PulseAudioDevices::device(quint32 id) {
    if (!isDeviceID(id))
        return std::nullopt;
    DevicesReply reply;
    const uint32_t index = serverIndex(id);
    const bool ok = m_connection.run(reply, [&](pa_context* c) {
        return isSource(id) ? pa_context_get_source_info_by_index(c, index, collect<pa_source_info>, &reply)
                            : pa_context_get_sink_info_by_index(c, index, collect<pa_sink_info>, &reply);
    });
    // An answered request without an entry also counts as not found, which keeps first() off an
    // empty list.
    if (!ok || reply.devices.isEmpty())
        return std::nullopt;
    return reply.devices.first();
}

std::optional<PulseAudioDevices::Device> PulseAudioDevices::deviceNamed(bool input, const QByteArray& name) {
    // defaultDevices gives an empty name when there is no default; no request is made for it.
    if (name.isEmpty())
        return std::nullopt;
    DevicesReply reply;
    const bool ok = m_connection.run(reply, [&](pa_context* c) {
        return input
                   ? pa_context_get_source_info_by_name(c, name.constData(), collect<pa_source_info>, &reply)
                   : pa_context_get_sink_info_by_name(c, name.constData(), collect<pa_sink_info>, &reply);
    });
    if (!ok || reply.devices.isEmpty())
        return std::nullopt;
    return reply.devices.first();
}
