#include "tools/input-audio/ProcessTap.h"

#include "core/FileLog.h"
#include "tools/input-audio/StageJournal.h"

#include <cmath>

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
    for (const Held& held : std::as_const(m_held))
        m_streams.setLevel(held.index, scaled(held.original, m_gain));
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
    for (const PlaybackStream& stream : m_streams.playbackStreams()) {
        if (stream.processObject == m_processObject)
            hold(stream);
    }
    if (m_held.isEmpty()) {
        systemLog(QStringLiteral("AudioTap"),
                  QStringLiteral("No stream of process %1 could be held").arg(m_processObject));
        stop();
        return false;
    }
    m_active = true;
    connect(&m_streams, &AudioStreams::playbackStreamsChanged, this, &ProcessTap::follow);
    return true;
}

void ProcessTap::stop() {
    disconnect(&m_streams, nullptr, this, nullptr);
    for (const Held& held : std::as_const(m_held)) {
        // A stream that cannot be reached now stays in the journal for the next launch.
        if (m_streams.setLevel(held.index, held.original))
            m_journal.forgetStream(held.index);
    }
    m_held.clear();
    for (const QString& key : m_memories.keys())
        putBackMemory(key);
    m_memories.clear();
    m_active = false;
}

void ProcessTap::follow() {
    const QList<PlaybackStream> streams = m_streams.playbackStreams();
    QList<Held> gone;
    m_held.removeIf([&](const Held& held) {
        const bool ended = std::none_of(streams.begin(), streams.end(), [&](const PlaybackStream& stream) {
            return stream.index == held.index;
        });
        if (ended)
            gone.append(held);
        return ended;
    });
    for (const Held& held : gone) {
        m_journal.forgetStream(held.index);
        const bool keyStillUsed = std::any_of(m_held.begin(), m_held.end(),
                                              [&](const Held& h) { return h.memoryKey == held.memoryKey; });
        // The ended stream's last change was stored with the stage's level.
        if (!held.memoryKey.isEmpty() && !keyStillUsed)
            m_streams.setRemembered(m_memories.value(held.memoryKey));
    }
    for (const PlaybackStream& stream : streams) {
        const bool held =
            std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) { return h.index == stream.index; });
        if (stream.processObject == m_processObject && !held)
            hold(stream);
    }
}

bool ProcessTap::hold(const PlaybackStream& stream) {
    const std::optional<RememberedLevel> memory = m_streams.remembered(stream.index);
    const StreamLevel original = originalLevel(stream, memory);
    // Journal first: a crash between the two steps must not lose the original level.
    m_journal.recordStream(stream, original);
    if (!m_streams.setLevel(stream.index, scaled(original, m_gain))) {
        m_journal.forgetStream(stream.index);
        return false;
    }
    m_held.append(Held{stream.index, memory ? memory->key : QString(), original});
    return true;
}

// A stream that starts while the stage holds others of its application was given the stage's level
// by the server; its own level is the one the server remembered before the stage began.
StreamLevel ProcessTap::originalLevel(const PlaybackStream& stream,
                                      const std::optional<RememberedLevel>& memory) {
    if (!memory)
        return stream.level;
    const auto known = m_memories.constFind(memory->key);
    if (known == m_memories.constEnd()) {
        m_memories.insert(memory->key, *memory);
        m_journal.recordMemory(*memory);
        return stream.level;
    }
    // Nothing remembered before: the server would have started it at the normal level.
    const StreamLevel before = known->level.value_or(
        StreamLevel{QList<quint32>(stream.level.channels.size(), StreamLevel::kNormal), false});
    return before.channels.size() == stream.level.channels.size() ? before : stream.level;
}

void ProcessTap::putBackMemory(const QString& key) {
    if (m_streams.setRemembered(m_memories.value(key)))
        m_journal.forgetMemory(key);
}
