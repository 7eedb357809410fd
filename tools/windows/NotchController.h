#pragma once

#include "platform/x11/XWaylandPointerSight.h"
#include "tools/windows/NotchState.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class NotchPanelView;
class NotchTool;
class QScreen;

// The notch panel's window: 1150 × 122 (no wider than the screen) at the top centre of the primary
// screen, below any bar the desktop reserves there (its clock and menus stay the desktop's), above
// everything else, never focused. A 120-ms hover poll unfolds it when the pointer reaches the
// zone at the top centre and folds it once the pointer leaves the drawn panel, under XWayland also for
// a window that is not an X client's; folded, every click goes through to what lies below. While a
// frozen screen overlay or a full-screen window of the application (the meeting alert, the keyboard
// lock) is up it stays folded beneath it.
class NotchController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWindowWidth = 1150;
    static constexpr int kWindowHeight = 122;
    static constexpr int kPollIntervalMs = 120;

    explicit NotchController(NotchTool& tool, QObject* parent = nullptr);
    ~NotchController() override;

    // Builds the window and starts the poll; nothing while a window exists or without a screen.
    void show();
    // Stops the poll and drops the window; the state keeps its values.
    void hide();
    // One tick of the hover poll: follows the screen, then unfolds or folds.
    void poll();

    NotchState& state() { return m_state; }
    NotchPanelView* window() const;
    bool isPolling() const { return m_pollTimer.isActive(); }

    // The primary screen, on X11 only: elsewhere no program may place a window above the others at a
    // spot of its choosing, so the panel stays hidden there.
    static QScreen* mainScreen();
    // The part of the screen the panel hangs in: all of it but a bar reserved along its top.
    static QRect hangingArea(const QRect& screenGeometry, const QRect& availableGeometry);
    // Geometry in Qt's global coordinates (y grows downwards), in logical pixels, hanging from the
    // top centre of `area`.
    static QRect windowFrame(const QRect& area);
    static QRectF expandZone(const NotchDisplayMetrics& metrics, const QRect& area);
    // The unfolded panel as drawn (of `panelSize`, hanging from the top centre of the window) and a small
    // margin around it: the pointer beyond it folds the panel.
    static QRectF collapseArea(const QRect& windowGeometry, const QSizeF& panelSize);
    // The minimum edges belong to the rectangle, the maximum ones do not.
    static bool contains(const QRectF& rect, const QPointF& point);
    // More than half a pixel off on any of x, y, width or height.
    static bool needsPlacing(const QRectF& current, const QRectF& target);

private:
    void startPolling();
    void setExpanded(bool expanded);
    void placeWindow(const QRect& area);
    void setClickThrough(bool through);
    // Keeps the window under the application's full-screen windows while any is shown, and raises it
    // again once none is; true while covered.
    bool stayUnderFullScreenWindows();

    QPointer<NotchTool> m_tool;
    QPointer<NotchPanelView> m_window;
    // A dropped window waits for the event loop to delete it; it goes with the controller if the
    // controller goes first, since it reads the controller's state.
    QPointer<NotchPanelView> m_leaving;
    NotchState m_state;
    QTimer m_pollTimer;
    XWaylandPointerSight m_pointerSight;
    bool m_covered = false;
};
