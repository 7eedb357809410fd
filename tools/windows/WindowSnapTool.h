#pragma once

#include "app/QuinbleTool.h"
#include "tools/windows/WindowManager.h"

#include <QList>

#include <array>
#include <memory>

class AccessibilityTrust;
class HotKeyCenter;
class SnapFlashWindow;
class UserDefaults;
class WindowFrames;

// Snaps the front window into screen zones by Ctrl+Alt with an arrow or Return, and from the page's
// presets, then flashes the zone.
class WindowSnapTool : public QuinbleTool {
    Q_OBJECT
public:
    static const QColor accent;
    // Why no window moves without trust (a Wayland session).
    static const QString untrustedReason;
    // The gaps the page's slider covers, in points; a stored gap is read into them.
    static constexpr double kMaxGap = 32;

    WindowSnapTool(HotKeyCenter& hotKeys, UserDefaults& defaults, AccessibilityTrust& trust,
                   WindowFrames& frames, QObject* parent = nullptr);
    ~WindowSnapTool() override;

    bool enabled() const { return m_enabled; }
    // The stored switch: every assignment writes "snap.enabled" and registers the hot keys anew
    // (or drops them); observers hear only of a change.
    void assignEnabled(bool on);
    // The dashboard's switch: asks for trust first when turning on without it.
    void setEnabled(bool on);
    double gap() const { return m_gap; }
    // Every assignment writes "snap.gap"; the next snap reads it.
    void setGap(double gap);
    // The identifiers of the keys held, in registration order.
    QList<quint32> hotKeyIDs() const;
    // While on: the key codes of the keys the system did not give (another program holds them).
    QList<quint32> missingKeys() const;
    // "Ctrl+Alt+Left" for the left arrow's key code.
    static QString keyText(quint32 keyCode);
    AccessibilityTrust& trust() const { return m_trust; }

    // Only where windows can be moved: a switched-on tool that cannot snap is not counted as working.
    bool isActive() const override;
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override { setEnabled(on); }

    void snap(WindowManager::Zone zone);
    // `frame` in global coordinates (y up).
    void showSnapFlash(const QRectF& frame);
    // Null before the first flash.
    SnapFlashWindow* flashWindow() const { return m_flash.get(); }

private:
    void registerHotKeys();
    void unregisterHotKeys();

    HotKeyCenter& m_hotKeys;
    UserDefaults& m_defaults;
    AccessibilityTrust& m_trust;
    WindowFrames& m_frames;
    bool m_enabled = true;
    double m_gap = 8;
    // One per key, in registration order; 0 where the key is not held.
    std::array<quint32, 5> m_keyIDs{};
    std::unique_ptr<SnapFlashWindow> m_flash;
};
