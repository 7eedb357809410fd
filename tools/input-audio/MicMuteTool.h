#pragma once

#include "app/QuinbleTool.h"

class AudioDevices;
class HotKeyCenter;
class SoundPlayer;
class UserDefaults;

// Mutes the microphone at the default input device, from its row, its page, Alt+Super+M (with optional
// push-to-talk: hold the key to speak) and other tools.
class MicMuteTool : public QuinbleTool {
    Q_OBJECT
public:
    static constexpr quint32 kHotKeyCode = 46;         // M
    static constexpr quint32 kHotKeyModifiers = 0x900; // command + option

    MicMuteTool(AudioDevices& devices, SoundPlayer& sounds, UserDefaults& defaults, HotKeyCenter& hotKeys,
                QObject* parent = nullptr);

    bool isMuted() const { return m_muted; }
    // Whether the system holds the mute hot key for this process.
    bool hotKeyRegistered() const;
    void setMuted(bool muted);
    // Reads the default input's mute again (another program may have changed it).
    void refreshMuted();
    bool pushToTalk() const { return m_pushToTalk; }
    void setPushToTalk(bool on);
    bool playSoundOnToggle() const { return m_playSoundOnToggle; }
    void setPlaySoundOnToggle(bool on);
    bool showLevelInMenuBar() const { return m_showLevelInMenuBar; }
    void setShowLevelInMenuBar(bool on);
    bool pttWasMuted() const { return m_pttWasMuted; }
    AudioDevices& devices() const { return m_devices; }

    void hotKeyDown();
    void hotKeyUp();

    bool isActive() const override { return m_muted; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override { setMuted(on); }

private:
    void store(const QString& key, bool value, bool& field);
    void publishMuted(bool muted);

    HotKeyCenter& m_hotKeys;
    AudioDevices& m_devices;
    SoundPlayer& m_sounds;
    UserDefaults& m_defaults;
    quint32 m_hotKeyID = 0;
    bool m_muted = false;
    bool m_pushToTalk = false;
    bool m_playSoundOnToggle = true;
    bool m_showLevelInMenuBar = true;
    bool m_pttWasMuted = false;
};
