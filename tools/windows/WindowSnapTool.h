#pragma once

#include "app/QuinbleTool.h"
#include "tools/windows/WindowManager.h"

#include <QList>

#include <memory>

class AccessibilityTrust;
class HotKeyCenter;
class SnapFlashWindow;
class UserDefaults;
class WindowFrames;

// Snaps the front window into screen zones by ⌃⌥ with an arrow or Return, and from the page's
// presets, then flashes the zone.
class WindowSnapTool : public QuinbleTool {
    Q_OBJECT
public:
    static const QColor accent;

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
    QList<quint32> hotKeyIDs() const { return m_hotKeyIDs; }
    AccessibilityTrust& trust() const { return m_trust; }

    bool isActive() const override { return m_enabled; }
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
    QList<quint32> m_hotKeyIDs;
    std::unique_ptr<SnapFlashWindow> m_flash;
};
