/*
 * Keeps m_muted in step with the default input device and lets a hot key drive it. Page, row and
 * hot key all go through setMuted(), which changes the device first and then publishes the result;
 * changed() is emitted only when the state differs. In push-to-talk mode hotKeyDown() remembers
 * the state in m_pttWasMuted and hotKeyUp() restores it.
 */
#include "tools/input-audio/MicMuteTool.h"

#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/SoundPlayer.h"
#include "ui/Theme.h"

#include <QPointer>

MicMuteTool::MicMuteTool(AudioDevices& devices, SoundPlayer& sounds, UserDefaults& defaults,
                         HotKeyCenter& hotKeys, QObject* parent)
    : QuinbleTool(ToolID::micMute, parent)
    , m_hotKeys(hotKeys)
    , m_devices(devices)
    , m_sounds(sounds)
    , m_defaults(defaults)
    , m_pushToTalk(defaultsBool(defaults, "mic.pushToTalk", false))
    , m_playSoundOnToggle(defaultsBool(defaults, "mic.playSound", true))
    , m_showLevelInMenuBar(defaultsBool(defaults, "mic.showLevel", true)) {
    const quint32 input = devices.defaultDevice(true);
    // An id of 0 is taken as no input device; that, or a mute state that cannot be read, counts as
    // live.
    m_muted = input != 0 && devices.isMuted(input).value_or(false);
    // Becomes null when the tool is destroyed, so a later key press does nothing instead of
    // reaching a dead object.
    QPointer<MicMuteTool> self(this);
    // The hot key lasts as long as the process; its identifier tells whether it is registered.
    m_hotKeyID = hotKeys.registerHotKey(
        kHotKeyCode, kHotKeyModifiers,
        [self] {
            if (self)
                self->hotKeyDown();
        },
        [self] {
            if (self)
                self->hotKeyUp();
        });
}

bool MicMuteTool::hotKeyRegistered() const {
    return m_hotKeys.isRegistered(m_hotKeyID);
}

void MicMuteTool::setMuted(bool muted) {
    const quint32 input = m_devices.defaultDevice(true);
    // The wish is published only if the device took it; otherwise the real state is read back.
    if (input != 0 && m_devices.setMuted(input, muted))
        publishMuted(muted);
    else
        publishMuted(input != 0 && m_devices.isMuted(input).value_or(false));
    if (m_playSoundOnToggle)
        m_sounds.play(m_muted ? QStringLiteral("Tink") : QStringLiteral("Pop"));
}

void MicMuteTool::refreshMuted() {
    const quint32 input = m_devices.defaultDevice(true);
    publishMuted(input != 0 && m_devices.isMuted(input).value_or(false));
}

void MicMuteTool::publishMuted(bool muted) {
    if (muted == m_muted)
        return;
    m_muted = muted;
    emit changed();
}

void MicMuteTool::hotKeyDown() {
    if (!m_pushToTalk) {
        setMuted(!m_muted);
        return;
    }
    if (m_pttWasMuted != m_muted) {
        m_pttWasMuted = m_muted;
        emit changed();
    }
    if (m_muted)
        setMuted(false);
}

void MicMuteTool::hotKeyUp() {
    // Muted before the press: down unmutes, up mutes again. Live before the press: neither changes
    // anything.
    if (m_pushToTalk && m_pttWasMuted)
        setMuted(true);
}

void MicMuteTool::setPushToTalk(bool on) {
    store("mic.pushToTalk", on, m_pushToTalk);
}

void MicMuteTool::setPlaySoundOnToggle(bool on) {
    store("mic.playSound", on, m_playSoundOnToggle);
}

void MicMuteTool::setShowLevelInMenuBar(bool on) {
    store("mic.showLevel", on, m_showLevelInMenuBar);
}

// Written on every assignment; observers hear only of changes.
void MicMuteTool::store(const QString& key, bool value, bool& field) {
    // Saved before the comparison, so even an unchanged value is written.
    m_defaults.setBool(key, value);
    if (field == value)
        return;
    field = value;
    emit changed();
}

QString MicMuteTool::status() const {
    return m_muted ? QStringLiteral("Muted") : QStringLiteral("Mic live");
}

QColor MicMuteTool::statusColor() const {
    return m_muted ? Theme::redSoft : Theme::textMuted;
}
