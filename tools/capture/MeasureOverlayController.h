#pragma once

#include "platform/x11/X11FocusReturn.h"

#include <QColor>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class DesktopCapture;
class MeasureOverlayView;
class MeasureTool;
class ScreenAccess;
class ScreenGrabber;

// The ruler over the primary screen's frozen picture, and the colour sampler over every screen's.
// One showing at a time: each show or pick replaces what was shown. Without screen access (Wayland)
// the ruler shows nothing and colours come from the desktop's own picker, where it offers one. When a
// showing ends the keyboard goes back to the window that had it.
class MeasureOverlayController {
public:
    MeasureOverlayController(MeasureTool& tool, ScreenAccess& access, ScreenGrabber& grabber,
                             DesktopCapture& desktop);
    ~MeasureOverlayController();
    MeasureOverlayController(const MeasureOverlayController&) = delete;
    MeasureOverlayController& operator=(const MeasureOverlayController&) = delete;

    // `completion` gets the size in device pixels after a successful drag, at most once.
    void show(std::function<void(double, double)> completion);
    // `completion` gets the picked colour, or none on Escape or a right click; exactly once.
    void pickColor(std::function<void(std::optional<QColor>)> completion);
    void hide();
    QList<MeasureOverlayView*> windows() const;

private:
    MeasureTool& m_tool;
    ScreenAccess& m_access;
    ScreenGrabber& m_grabber;
    DesktopCapture& m_desktop;
    QList<QPointer<MeasureOverlayView>> m_windows;
    std::function<void(std::optional<QColor>)> m_pickDone;
    X11FocusReturn m_focusReturn;
    // Tells a grab that finishes after a newer show or a hide that it is stale.
    int m_generation = 0;
};
