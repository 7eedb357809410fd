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

    HotKeyCenter& m_hotKeys;
    UserDefaults& m_defaults;
    bool m_waylandSession;
    ShortcutBindings m_bindings;
    std::optional<QString> m_recordingAction;
    QHash<QString, quint32> m_hotKeyIDs;
    QPointer<KeyPressMonitor> m_recordMonitor;
};
