#pragma once

#include "app/QuinbleTool.h"
#include "tools/input-audio/AppAudioStream.h"
#include "tools/input-audio/StageJournal.h"

#include <QList>

#include <chrono>
#include <map>
#include <memory>

class AudioDevices;
class AudioStreams;
class ProcessTap;
class QTimer;
class UserDefaults;

// The system output volume and a volume and mute per application producing audio. An application
// at full volume and not muted plays untouched; any other choice puts a gain stage on its streams.
class AudioMixerTool : public QuinbleTool {
    Q_OBJECT
public:
    static const QList<QColor> palette;

    AudioMixerTool(AudioDevices& devices, AudioStreams& streams, UserDefaults& defaults,
                   std::chrono::milliseconds monitorInterval = std::chrono::seconds(2),
                   QObject* parent = nullptr);
    ~AudioMixerTool() override;

    float masterVolume() const { return m_masterVolume; }
    const QList<AppAudioStream>& streams() const { return m_streams; }
    // The running stage of an application, or null.
    const ProcessTap* tap(quint32 id) const;
    int tapCount() const { return int(m_taps.size()); }
    bool isMonitoring() const { return m_monitorTimer != nullptr; }
    AudioDevices& devices() const { return m_devices; }

    void applyMasterVolume(float volume);
    void startMonitoring();
    void stopMonitoring();
    void refresh();
    void setVolume(quint32 id, float volume);
    void toggleMute(quint32 id);
    // Gives every application its own level back and shows each at full volume, not muted.
    void endStages();

    QString status() const override;

private:
    void readMasterVolume();
    void setMasterVolume(float volume);
    void apply(const AppAudioStream& stream);

    AudioDevices& m_devices;
    AudioStreams& m_audioStreams;
    StageJournal m_journal;
    std::chrono::milliseconds m_monitorInterval;
    float m_masterVolume = 0.5f;
    QList<AppAudioStream> m_streams;
    std::map<quint32, std::unique_ptr<ProcessTap>> m_taps;
    std::unique_ptr<QTimer> m_monitorTimer;
};
