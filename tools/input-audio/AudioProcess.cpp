/*
 * Turns the server's playback streams into one entry per process object, in server order.
 */
#include "tools/input-audio/AudioProcess.h"

#include "platform/audio/AudioStreams.h"

#include <QCoreApplication>

namespace {

QString displayName(const PlaybackStream& stream) {
    if (!stream.appName.isEmpty())
        return stream.appName;
    if (!stream.binary.isEmpty())
        return stream.binary;
    return QStringLiteral("Audio");
}

} // namespace

QList<AudioProcess> AudioProcess::running(AudioStreams& streams) {
    const qint64 ownPid = QCoreApplication::applicationPid();
    QList<AudioProcess> processes;
    // If the query gives no value, the loop runs over an empty list and the caller gets no
    // processes.
    for (const PlaybackStream& stream : streams.playbackStreams().value_or(QList<PlaybackStream>{})) {
        if (stream.corked || stream.processObject == 0 || stream.pid == ownPid)
            continue;
        // The first stream of a process sets the entry's name, icon and pid. Streams with process
        // objects 5, 5 and 7 give two entries.
        const bool listed = std::any_of(processes.begin(), processes.end(),
                                        [&](const AudioProcess& p) { return p.id == stream.processObject; });
        if (listed)
            continue;
        const QIcon icon = stream.iconName.isEmpty() ? QIcon() : QIcon::fromTheme(stream.iconName);
        processes.append(AudioProcess{stream.processObject, stream.pid, displayName(stream), icon});
    }
    return processes;
}
