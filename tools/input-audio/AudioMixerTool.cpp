/*
 * Keeps the list of applications playing audio, with a volume and mute for each, and puts a gain
 * stage on those that need one. While monitoring runs, a timer calls refresh, which reads the
 * output volume and the processes again and carries earlier choices over by id. A user's choice is
 * stored in the list first, then apply starts, adjusts or ends the stage. The stages live in a map
 * under the same ids.
 */
#include "tools/input-audio/AudioMixerTool.h"

#include "platform/audio/AudioDevices.h"
#include "tools/input-audio/AudioProcess.h"
#include "tools/input-audio/ProcessTap.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

const QList<QColor> AudioMixerTool::palette = {QColor(0x1D, 0xB9, 0x54), QColor(0x1E, 0x90, 0xFF),
                                               QColor(0x2D, 0x8C, 0xFF), QColor(0xBF, 0x5A, 0xF2),
                                               QColor(0xFF, 0x8A, 0x00), QColor(0xFF, 0x45, 0x3A)};

AudioMixerTool::AudioMixerTool(AudioDevices& devices, AudioStreams& streams, UserDefaults& defaults,
                               std::chrono::milliseconds monitorInterval, QObject* parent)
    : QuinbleTool(ToolID::audioMixer, parent)
    , m_devices(devices)
    , m_audioStreams(streams)
    , m_journal(defaults)
    , m_monitorInterval(monitorInterval) {
    // Runs while no stage of this object exists yet.
    m_journal.restoreLeftovers(streams);
    readMasterVolume();
}

// Quitting gives every held application its own level back.
AudioMixerTool::~AudioMixerTool() = default;

// Null for an application that plays untouched, and also for one whose stage failed to start.
const ProcessTap* AudioMixerTool::tap(quint32 id) const {
    const auto found = m_taps.find(id);
    return found == m_taps.end() ? nullptr : found->second.get();
}

void AudioMixerTool::readMasterVolume() {
    // An id of 0 means there is no default output. That case and a device that reports no volume
    // both show as 0.
    const quint32 output = m_devices.defaultDevice(false);
    setMasterVolume(output == 0 ? 0.0f : m_devices.volume(output).value_or(0.0f));
}

void AudioMixerTool::setMasterVolume(float volume) {
    if (volume == m_masterVolume)
        return;
    m_masterVolume = volume;
    emit changed();
}

// The shown value changes first, even when there is no output to set. The next refresh replaces it
// with what the device reports.
void AudioMixerTool::applyMasterVolume(float volume) {
    setMasterVolume(volume);
    if (const quint32 output = m_devices.defaultDevice(false))
        m_devices.setVolume(output, std::clamp(volume, 0.0f, 1.0f));
}

void AudioMixerTool::startMonitoring() {
    // Refreshes even if the timer already runs, so a second call updates the list at once without
    // adding a timer.
    refresh();
    if (m_monitorTimer)
        return;
    m_monitorTimer = std::make_unique<QTimer>();
    QPointer<AudioMixerTool> self(this);
    connect(m_monitorTimer.get(), &QTimer::timeout, this, [self] {
        if (self)
            self->refresh();
    });
    m_monitorTimer->start(m_monitorInterval);
}

void AudioMixerTool::stopMonitoring() {
    m_monitorTimer.reset();
}

void AudioMixerTool::refresh() {
    readMasterVolume();
    const QList<AudioProcess> processes = AudioProcess::running(m_audioStreams);
    // Stages of applications that no longer play are ended before the list is rebuilt. One that
    // returns later is treated as new: full volume, not muted, no stage.
    std::erase_if(m_taps, [&](const auto& entry) {
        return std::none_of(processes.begin(), processes.end(),
                            [&](const AudioProcess& p) { return p.id == entry.first; });
    });
    QList<AppAudioStream> next;
    // A new application takes its colour from its position, wrapping after six: index 7 gets
    // colour 1. A known one keeps its colour even if its position shifts.
    for (qsizetype j = 0; j < processes.size(); ++j) {
        const AudioProcess& process = processes[j];
        const auto known = std::find_if(m_streams.begin(), m_streams.end(),
                                        [&](const AppAudioStream& s) { return s.id == process.id; });
        if (known != m_streams.end())
            next.append(AppAudioStream{process.id, process.name, process.icon, known->tint, known->volume,
                                       known->muted});
        else
            next.append(AppAudioStream{process.id, process.name, process.icon, palette[j % palette.size()],
                                       1.0f, false});
    }
    m_streams = next;
    emit changed();
}

void AudioMixerTool::setVolume(quint32 id, float volume) {
    const auto found =
        std::find_if(m_streams.begin(), m_streams.end(), [&](const AppAudioStream& s) { return s.id == id; });
    if (found == m_streams.end())
        return;
    found->volume = volume;
    emit changed();
    apply(*found);
}

void AudioMixerTool::toggleMute(quint32 id) {
    const auto found =
        std::find_if(m_streams.begin(), m_streams.end(), [&](const AppAudioStream& s) { return s.id == id; });
    if (found == m_streams.end())
        return;
    found->muted = !found->muted;
    emit changed();
    apply(*found);
}

void AudioMixerTool::endStages() {
    // With no stage running, nothing changes and no signal is sent.
    if (m_taps.empty())
        return;
    m_taps.clear();
    for (AppAudioStream& stream : m_streams) {
        stream.volume = 1.0f;
        stream.muted = false;
    }
    emit changed();
}

void AudioMixerTool::apply(const AppAudioStream& stream) {
    const auto existing = m_taps.find(stream.id);
    // Just below 1, so a slider value such as 0.9995 counts as full volume and releases the
    // application, while 0.99 keeps a stage.
    if (!stream.muted && stream.volume >= 0.999f) {
        if (existing != m_taps.end())
            m_taps.erase(existing);
        return;
    }
    // Muting leaves the chosen volume alone: at 0.4 the gain goes to 0, and unmuting sets it back
    // to 0.4 on the same stage.
    const float gain = stream.muted ? 0.0f : stream.volume;
    if (existing != m_taps.end()) {
        existing->second->setGain(std::clamp(gain, 0.0f, 1.0f));
        return;
    }
    // The journal is declared before the map of stages, so it is destroyed after them.
    auto tap = std::make_unique<ProcessTap>(m_audioStreams, m_journal, stream.id, gain);
    // A stage that fails to start is dropped here, so the next change of volume or mute tries
    // again.
    if (tap->start())
        m_taps.emplace(stream.id, std::move(tap));
}

QString AudioMixerTool::status() const {
    if (!m_streams.isEmpty()) {
        const qsizetype count = m_streams.size();
        // Gives "1 app playing" or "2 apps playing". With no application, a master volume of 0.125
        // reads "Output 13%".
        return QStringLiteral("%1 app%2 playing").arg(count).arg(count == 1 ? "" : "s");
    }
    // std::lround rounds halves away from zero.
    return QStringLiteral("Output %1%").arg(std::lround(double(m_masterVolume) * 100.0));
}
