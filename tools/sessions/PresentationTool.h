/*
 * Declares a tool that works through others. The defaults and shortcuts come in as references and
 * must outlive it, while the three tools arrive later through attach. The include flags are the
 * stored choices; the restore flags record what start found and steer stop.
 */
#pragma once

#include "app/QuinbleTool.h"

#include <QPointer>

class KeepAwakeTool;
class HideDesktopTool;
class MicMuteTool;
class UserDefaults;
class UserShortcuts;

// One switch for presenting: keeps the computer awake, runs the user's two Focus shortcuts, hides
// the desktop icons and mutes the microphone, as chosen. Switching off undoes only what switching
// on changed.
class PresentationTool : public QuinbleTool {
    Q_OBJECT
public:
    // start and stop run the shortcuts by these names, and the page looks for the same ones, so
    // the user's shortcuts must match them exactly.
    static inline const QString kFocusOn = QStringLiteral("Quinble Focus On");
    static inline const QString kFocusOff = QStringLiteral("Quinble Focus Off");

    PresentationTool(UserDefaults& defaults, UserShortcuts& shortcuts, QObject* parent = nullptr);

    void attach(KeepAwakeTool* keepAwake, HideDesktopTool* hideDesktop, MicMuteTool* micMute);
    void start();
    void stop();

    bool includeKeepAwake() const { return m_includeKeepAwake; }
    void setIncludeKeepAwake(bool on);
    bool includeDoNotDisturb() const { return m_includeDoNotDisturb; }
    void setIncludeDoNotDisturb(bool on);
    bool includeHideDesktop() const { return m_includeHideDesktop; }
    void setIncludeHideDesktop(bool on);
    bool includeMuteMic() const { return m_includeMuteMic; }
    void setIncludeMuteMic(bool on);

    bool restoreHideDesktopVisible() const { return m_restoreHideDesktopVisible; }
    bool restoreMicLive() const { return m_restoreMicLive; }
    UserShortcuts& shortcuts() const { return m_shortcuts; }

    bool isActive() const override { return m_active; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

private:
    // Saves the choice even when it is unchanged; field must be the member that belongs to the
    // key.
    void store(const QString& key, bool value, bool& field);
    void publish(bool value, bool& field);

    UserDefaults& m_defaults;
    UserShortcuts& m_shortcuts;
    bool m_includeKeepAwake;
    bool m_includeDoNotDisturb;
    bool m_includeHideDesktop;
    bool m_includeMuteMic;
    bool m_active = false;
    // Written by start alone: true when the icons were showing before it hid them.
    bool m_restoreHideDesktopVisible = false;
    bool m_restoreMicLive = false;
    // A QPointer turns null when its tool is deleted, and start and stop then skip that part.
    QPointer<KeepAwakeTool> m_keepAwake;
    QPointer<HideDesktopTool> m_hideDesktop;
    QPointer<MicMuteTool> m_micMute;
};
