#pragma once

#include "app/QuinbleTool.h"

#include <chrono>

class DesktopIcons;

// Hides and shows the desktop icons through the session's own switch. What it shows is what the
// session reports after each change, not what was asked for.
class HideDesktopTool : public QuinbleTool {
    Q_OBJECT
public:
    // Why nothing can be hidden on a desktop that draws no icons.
    static const QString noIconsReason;

    // The session's state is read at once, or with a `firstReadDelay` that long after the event loop
    // runs (shown as visible until then).
    explicit HideDesktopTool(DesktopIcons& icons, QObject* parent = nullptr,
                             std::chrono::milliseconds firstReadDelay = std::chrono::milliseconds(0));

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Reads the session's state again (it may have changed behind the tool's back).
    void refresh();
    // Asked of the session afresh.
    bool desktopDrawsIcons() const;

    bool isActive() const override { return m_hidden; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggle(); }
    bool hasDetail() const override { return false; }
    void setActive(bool on) override { setHidden(on); }

private:
    DesktopIcons& m_icons;
    bool m_hidden = false;
    bool m_drawsIcons = true;
};
