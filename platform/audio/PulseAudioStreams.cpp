/*
 * Reads and changes the levels of other applications' playback streams, and the levels the server
 * remembers for them. Both kinds of reads copy the server's entries into a reply on the loop's
 * thread, and run hands them to the caller. setLevel changes a live stream but leaves the
 * remembered level as it was: it reads the entry, makes the change, waits until the server has
 * reported it, then writes the old entry back. setRemembered does the reverse, changing the entry
 * and not the live streams.
 */
#include "platform/audio/PulseAudioStreams.h"

#include "platform/audio/PulseAudioConnection.h"

#include "core/FileLog.h"

#include <pulse/ext-stream-restore.h>
#include <pulse/introspect.h>

#include <optional>

namespace {

// Above every process id the kernel hands out.
constexpr quint32 kFirstNameObject = 0x80000000u;
// The stream property holding the key of its remembered entry; it links a live stream to the
// stream-restore functions below.
constexpr const char* kRestoreKey = "module-stream-restore.id";

QString property(const pa_proplist* properties, const char* key) {
    const char* value = pa_proplist_gets(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

struct SinkInputsReply : PulseAudioConnection::Request {
    QList<PlaybackStream> inputs;
};

void collectSinkInputs(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* reply = static_cast<SinkInputsReply*>(userdata);
    if (eol > 0) {
        reply->ok = true;
        return;
    }
    // An error leaves `ok` false, so the caller gets no list instead of a partial one.
    if (eol < 0 || !info)
        return;
    PlaybackStream stream;
    stream.index = info->index;
    // A missing or unreadable process id becomes 0, and processObject then goes by the
    // application's name.
    stream.pid = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
    stream.appName = property(info->proplist, PA_PROP_APPLICATION_NAME);
    stream.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.iconName = property(info->proplist, PA_PROP_APPLICATION_ICON_NAME);
    stream.corked = info->corked != 0;
    // Raw server units, not scaled, so that setLevel can compare levels exactly and write them
    // back unchanged.
    for (uint8_t channel = 0; channel < info->volume.channels; ++channel)
        stream.level.channels.append(info->volume.values[channel]);
    stream.level.muted = info->mute != 0;
    stream.memoryKey = property(info->proplist, kRestoreKey);
    reply->inputs.append(stream);
}

// One remembered entry, copied out of the server's reply.
struct RestoreEntry {
    QByteArray name;
    pa_channel_map channelMap{};
    pa_cvolume volume{};
    // Empty when the entry names no device; writeRestoreEntry turns that back into null.
    QByteArray device;
    bool muted = false;
};

// The server reports its whole table, so the callback keeps just the entry whose name equals
// `wanted`, which must be set before the request starts.
struct RestoreReply : PulseAudioConnection::Request {
    QByteArray wanted;
    std::optional<RestoreEntry> entry;
};

void findRestoreEntry(pa_context*, const pa_ext_stream_restore_info* info, int eol, void* userdata) {
    auto* reply = static_cast<RestoreReply*>(userdata);
    if (eol > 0)
        reply->ok = true;
    else if (eol == 0 && info && reply->wanted == info->name)
        reply->entry =
            RestoreEntry{info->name, info->channel_map, info->volume, info->device, info->mute != 0};
}

void succeeded(pa_context*, int success, void* userdata) {
    static_cast<PulseAudioConnection::Request*>(userdata)->ok = success != 0;
}

// The entry stored under the key (none when there is none), or nothing when it cannot be read.
std::optional<std::optional<RestoreEntry>> readRestoreEntry(PulseAudioConnection& connection,
                                                            const QByteArray& key) {
    RestoreReply reply;
    reply.wanted = key;
    // The outer optional tells whether the table could be read, the inner one whether it has the
    // key. Callers must keep them apart: an absent entry is restored by deleting the key, an
    // unread one cannot be restored.
    if (!connection.run(
            reply, [&](pa_context* c) { return pa_ext_stream_restore_read(c, findRestoreEntry, &reply); }))
        return std::nullopt;
    return reply.entry;
}

std::optional<pa_cvolume> cvolumeOf(const StreamLevel& level) {
    // The upper limit protects the fixed array in pa_cvolume from being written past its end.
    if (level.channels.isEmpty() || level.channels.size() > qsizetype(PA_CHANNELS_MAX))
        return std::nullopt;
    pa_cvolume volume{};
    volume.channels = uint8_t(level.channels.size());
    for (qsizetype channel = 0; channel < level.channels.size(); ++channel)
        volume.values[channel] = level.channels[channel];
    return pa_cvolume_valid(&volume) ? std::optional(volume) : std::nullopt;
}

// Stores the entry under the key, or deletes the key when there is none.
bool writeRestoreEntry(PulseAudioConnection& connection, const QByteArray& key,
                       const std::optional<RestoreEntry>& entry) {
    PulseAudioConnection::Request written;
    if (!entry) {
        // The server library expects a list of names ended by null.
        const char* names[] = {key.constData(), nullptr};
        return connection.run(written, [&](pa_context* c) {
            return pa_ext_stream_restore_delete(c, names, succeeded, &written);
        });
    }
    const pa_ext_stream_restore_info info{key.constData(), entry->channelMap, entry->volume,
                                          entry->device.isEmpty() ? nullptr : entry->device.constData(),
                                          entry->muted};
    return connection.run(written, [&](pa_context* c) {
        // Replaces this key's entry and leaves the other keys alone. The 0 stores the entry
        // without applying it to streams now playing.
        return pa_ext_stream_restore_write(c, PA_UPDATE_REPLACE, &info, 1, 0, succeeded, &written);
    });
}

} // namespace

PulseAudioStreams::PulseAudioStreams(PulseAudioConnection& connection, QObject* parent)
    : AudioStreams(parent)
    , m_connection(connection) {
    // Passes the connection's signal on unchanged; listeners call playbackStreams again for the
    // new state.
    connect(&connection, &PulseAudioConnection::sinkInputsChanged, this,
            &AudioStreams::playbackStreamsChanged);
}

std::optional<QList<PlaybackStream>> PulseAudioStreams::playbackStreams() {
    SinkInputsReply reply;
    if (!m_connection.run(reply, [&](pa_context* c) {
            return pa_context_get_sink_input_info_list(c, collectSinkInputs, &reply);
        }))
        return std::nullopt;
    // Done here and not in the callback, because processObject changes m_nameObjects without a
    // lock and so must stay off the loop's thread.
    for (PlaybackStream& stream : reply.inputs)
        stream.processObject = processObject(stream.pid, stream.appName);
    return reply.inputs;
}

bool PulseAudioStreams::setLevel(quint32 index, const StreamLevel& level) {
    const std::optional<pa_cvolume> volume = cvolumeOf(level);
    SinkInputsReply input;
    // An invalid level is refused before the server is asked; a stream that is gone ends here too.
    if (!volume ||
        !m_connection.run(input,
                          [&](pa_context* c) {
                              return pa_context_get_sink_input_info(c, index, collectSinkInputs, &input);
                          }) ||
        input.inputs.isEmpty())
        return false;
    const PlaybackStream& current = input.inputs.first();
    if (current.level == level)
        return true; // no change, nothing new remembered
    // The server stores every change of a stream in its memory, which other applications' streams
    // may share: read it first to put it back once the server has stored the change.
    const QByteArray key = current.memoryKey.toUtf8();
    std::optional<std::optional<RestoreEntry>> before;
    // If the entry cannot be read, nothing is changed, since it could not be put back. A stream
    // without a key has nothing to restore and leaves `before` empty.
    if (!key.isEmpty() && !(before = readRestoreEntry(m_connection, key)))
        return false;
    PulseAudioConnection::Request volumeSet;
    PulseAudioConnection::Request muteSet;
    PulseAudioConnection::Request* last = nullptr;
    bool set = true;
    // Only what differs is sent. `last` ends up as the latest request made, the one whose change
    // event must be awaited.
    if (current.level.channels != level.channels) {
        set = m_connection.run(volumeSet, [&](pa_context* c) {
            return pa_context_set_sink_input_volume(c, index, &*volume, succeeded, &volumeSet);
        });
        last = &volumeSet;
    }
    if (set && current.level.muted != level.muted) {
        set = m_connection.run(muteSet, [&](pa_context* c) {
            return pa_context_set_sink_input_mute(c, index, level.muted, succeeded, &muteSet);
        });
        last = &muteSet;
    }
    if (!before)
        return set;
    // Writing the old entry back too early would let the server store the new level over it.
    // Without a report the entry is still written after the wait.
    if (last && !m_connection.waitForChangeAfter(*last, index))
        appLog(QStringLiteral("Sound server did not report a level change"), "ERROR");
    // Runs even when a change failed, as the volume may have been set before the mute was refused.
    // An entry that did not exist before is deleted again.
    return writeRestoreEntry(m_connection, key, *before) && set;
}

bool PulseAudioStreams::setRemembered(const RememberedLevel& remembered) {
    const QByteArray key = remembered.key.toUtf8();
    // No level means forget: the key is deleted.
    if (!remembered.level)
        return writeRestoreEntry(m_connection, key, std::nullopt);
    const std::optional<pa_cvolume> volume = cvolumeOf(*remembered.level);
    const auto current = readRestoreEntry(m_connection, key);
    if (!volume || !current)
        return false;
    // Keep the device and channel layout the server stored with the entry.
    RestoreEntry entry = current->value_or(RestoreEntry{key, {}, {}, {}, false});
    // A new entry starts with 0 channels and so gets a default layout here, as does a stored
    // stereo entry given one channel. The map and the volume must agree on their number of
    // channels.
    if (entry.channelMap.channels != volume->channels)
        pa_channel_map_init_extend(&entry.channelMap, volume->channels, PA_CHANNEL_MAP_DEFAULT);
    entry.volume = *volume;
    entry.muted = remembered.level->muted;
    return writeRestoreEntry(m_connection, key, entry);
}

// Gives each stream a number to group it by: a process id stands for itself, a name gets a number
// from 0x80000000 up, and 0 means neither is known. Streams with the same name and no usable
// process id share one number.
quint32 PulseAudioStreams::processObject(qint64 pid, const QString& appName) {
    if (pid > 0 && pid < qint64(kFirstNameObject))
        return quint32(pid);
    if (appName.isEmpty())
        return 0;
    const auto found = m_nameObjects.constFind(appName);
    if (found != m_nameObjects.constEnd())
        return *found;
    // The first name gets 0x80000000, the second 0x80000001. This relies on names staying in the
    // table: after a removal, size() would give out a number already in use.
    const quint32 object = kFirstNameObject + quint32(m_nameObjects.size());
    m_nameObjects.insert(appName, object);
    return object;
}
