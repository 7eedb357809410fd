#include "tools/input-audio/ProcessTap.h"

#include "core/FileLog.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Servers that keep volumes as floating point give back a level a step or two off what was set.
constexpr qint64 kLevelTolerance = StreamLevel::kNormal / 1000;

bool sameLevel(const StreamLevel& a, const StreamLevel& b) {
    if (a.muted != b.muted || a.channels.size() != b.channels.size())
        return false;
    for (qsizetype i = 0; i < a.channels.size(); ++i) {
        if (std::abs(qint64(a.channels[i]) - qint64(b.channels[i])) > kLevelTolerance)
            return false;
    }
    return true;
}

} // namespace

ProcessTap::ProcessTap(AudioStreams& streams, StageJournal& journal, quint32 processObject, float gain,
                       QObject* parent)
    : QObject(parent)
    , m_streams(streams)
    , m_journal(journal)
    , m_processObject(processObject)
    , m_gain(gain) {}

ProcessTap::~ProcessTap() {
    stop();
}

StreamLevel ProcessTap::scaled(const StreamLevel& original, float gain) {
    const float g = std::isnan(gain) ? 0.0f : std::min(gain, 1.0f);
    if (g <= 0.0f)
        return StreamLevel{original.channels, true};
    // The server's scale is cubic in amplitude.
    const double factor = std::cbrt(double(g));
    StreamLevel level{{}, original.muted};
    for (quint32 channel : original.channels)
        level.channels.append(quint32(std::lround(channel * factor)));
    return level;
}

void ProcessTap::setGain(float gain) {
    m_gain = gain;
    if (!m_active)
        return;
    follow(); // an outside change not seen yet must not be overwritten
    for (Held& held : m_held)
        stage(held);
}

QList<quint32> ProcessTap::heldStreams() const {
    QList<quint32> indexes;
    for (const Held& held : m_held)
        indexes.append(held.index);
    return indexes;
}

bool ProcessTap::start() {
    if (m_active)
        return true;
    for (const PlaybackStream& stream : m_streams.playbackStreams().value_or(QList<PlaybackStream>{})) {
        if (stream.processObject == m_processObject)
            hold(stream);
    }
    if (m_held.isEmpty()) {
        systemLog(QStringLiteral("AudioTap"),
                  QStringLiteral("No stream of process %1 could be held").arg(m_processObject));
        return false;
    }
    m_active = true;
    connect(&m_streams, &AudioStreams::playbackStreamsChanged, this, &ProcessTap::scheduleFollow);
    return true;
}

void ProcessTap::stop() {
    disconnect(&m_streams, nullptr, this, nullptr);
    std::optional<QList<PlaybackStream>> streams;
    for (const Held& held : std::as_const(m_held)) {
        if (m_streams.setLevel(held.index, held.original)) {
            release(held, true);
            continue;
        }
        // A stream that has ended needs nothing back; one that cannot be reached stays in the journal.
        if (!streams)
            streams = m_streams.playbackStreams();
        release(held, streams && std::none_of(streams->begin(), streams->end(), [&](const PlaybackStream& s) {
                          return s.index == held.index;
                      }));
    }
    m_held.clear();
    m_active = false;
}

// The server reports every level change, the stage's own included: one look after a burst.
void ProcessTap::scheduleFollow() {
    if (m_followScheduled)
        return;
    m_followScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_followScheduled = false;
        follow();
    });
}

void ProcessTap::follow() {
    if (!m_active)
        return;
    const std::optional<QList<PlaybackStream>> streams = m_streams.playbackStreams();
    if (!streams)
        return; // the server is away; its streams may come back
    const auto find = [&](quint32 index) {
        return std::find_if(streams->begin(), streams->end(),
                            [&](const PlaybackStream& stream) { return stream.index == index; });
    };
    m_held.removeIf([&](const Held& held) {
        if (find(held.index) != streams->end())
            return false;
        // An ended stream needs nothing back: the server's memory never took the stage's level.
        release(held, true);
        return true;
    });
    for (Held& held : m_held) {
        const StreamLevel& now = find(held.index)->level;
        if (!sameLevel(now, held.staged))
            takeOutsideChange(held, now);
    }
    for (const PlaybackStream& stream : *streams) {
        const bool held =
            std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) { return h.index == stream.index; });
        if (stream.processObject == m_processObject && !held)
            hold(stream);
    }
}

void ProcessTap::hold(const PlaybackStream& stream) {
    Held held{stream.index, StageJournal::App::of(stream), stream.memoryKey, m_journal.hold(stream), {},
              false};
    stage(held);
    m_held.append(held);
}

void ProcessTap::stage(Held& held) {
    held.staged = scaled(held.original, m_gain);
    if (!m_streams.setLevel(held.index, held.staged))
        held.failed = true;
}

// Someone else (the application, the desktop's sound settings) set the stream's level: that is
// the user's level now, and the stage goes on scaling it.
void ProcessTap::takeOutsideChange(Held& held, const StreamLevel& now) {
    if (!sameLevel(StreamLevel{now.channels, held.staged.muted}, held.staged))
        held.original.channels = now.channels;
    if (now.muted != held.staged.muted)
        held.original.muted = now.muted;
    m_journal.update(held.app, held.original);
    // The server remembered the change with the stage's share in it.
    if (!held.memoryKey.isEmpty() && !m_streams.setRemembered(RememberedLevel{held.memoryKey, held.original}))
        held.failed = true;
    stage(held);
}

void ProcessTap::release(const Held& held, bool restored) {
    m_journal.release(held.app, restored && !held.failed);
}
