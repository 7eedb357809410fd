#pragma once

#include "app/QuinbleTool.h"
#include "tools/windows/ShortcutBinding.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class HotKeyCenter;
class KeyPressMonitor;
class QKeyEvent;
class UserDefaults;

// The six rebindable global shortcuts: their bindings (stored under "shortcuts.bindings"), their hot
// keys, and the recording of a new combination from the keyboard. What an action does is the
// app model's business (handlers).
class ShortcutsTool : public QuinbleTool {
    Q_OBJECT
public:
    // `waylandSession`: the desktop, not the application, owns the keyboard (see desktopCommand).
    ShortcutsTool(HotKeyCenter& hotKeys, UserDefaults& defaults, bool waylandSession,
                  QObject* parent = nullptr);
    ~ShortcutsTool() override;

    // Press actions by action id, filled by the app model.
    QHash<QString, std::function<void()>> handlers;

    const ShortcutBindings& bindings() const { return m_bindings; }
    // Sets `enabled` of the stored entry of an action (the page's switch); save and registerAll follow.
    void setEnabled(const QString& id, bool enabled);
    std::optional<QString> recordingAction() const { return m_recordingAction; }
    // While recording: why the last key pressed could not be taken (a key without a modifier, a key no
    // shortcut can hold, a combination the system keeps); none until then.
    const std::optional<QString>& recordingRefusal() const { return m_recordingRefusal; }
    const QHash<QString, quint32>& hotKeyIDs() const { return m_hotKeyIDs; }
    // In a Wayland session, for an action that holds no key: the command the user binds in the
    // desktop's keyboard settings instead. None elsewhere.
    std::optional<QString> desktopCommand(const QString& id) const;
    // False where the desktop gives no key at all: no row holds one, the commands stand instead.
    bool keysOffered() const;

    void load();
    ShortcutBinding binding(const QString& id) const;
    void save();
    // Replaces every hot key this tool holds by those of the enabled bindings.
    void registerAll();
    void startRecording(const QString& id);
    void stopRecording();
    // One key press while recording: Escape ends it, a key with a modifier becomes the binding.
    void record(quint32 keyCode, Qt::KeyboardModifiers modifiers);

    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);
    static QString keyName(qint64 keyCode);
    static QString displayString(qint64 keyCode, Qt::KeyboardModifiers modifiers);

    QString status() const override;

private:
    void recordKeyEvent(const QKeyEvent& event);
    void setRecordingAction(const std::optional<QString>& id);
    void setRecordingRefusal(const QString& refusal);
    void modifierReleased(Qt::KeyboardModifiers modifier);
    // The modifier a key is, or none.
    static Qt::KeyboardModifiers modifierOfKey(int key);
    // Keys that only change how others type: never a refusal.
    static bool isLockKey(int key);

    HotKeyCenter& m_hotKeys;
    UserDefaults& m_defaults;
    bool m_waylandSession;
    ShortcutBindings m_bindings;
    std::optional<QString> m_recordingAction;
    std::optional<QString> m_recordingRefusal;
    // While recording: the modifier keys held now, and those pressed since the last other key.
    Qt::KeyboardModifiers m_heldModifiers;
    Qt::KeyboardModifiers m_lonelyModifiers;
    QHash<QString, quint32> m_hotKeyIDs;
    QPointer<KeyPressMonitor> m_recordMonitor;
};
