#pragma once

#include <QList>
#include <QPoint>
#include <QRectF>

#include <optional>

// Other programs' windows and the screens they sit on. Window positions and frames are in
// accessibility coordinates (origin at the primary screen's top-left corner, y down); screens are
// in global coordinates (origin at the primary screen's bottom-left corner, y up). A window's frame
// is what the user sees of it: with its title bar, without invisible shadows.
class WindowFrames {
public:
    using WindowId = quint64;

    struct Screen {
        QRectF frame;
        // The frame without docks and panels.
        QRectF visibleFrame;
        bool operator==(const Screen&) const = default;
    };

    virtual ~WindowFrames() = default;

    // The window the user works in; none when there is none.
    virtual std::optional<WindowId> frontWindow() = 0;
    // The top-left corner of the window's frame; none when it cannot be read.
    virtual std::optional<QPointF> position(WindowId window) = 0;
    // Every screen, in the system's order.
    virtual QList<Screen> screens() = 0;
    // The screen that stands in where a window's screen cannot be told; none without screens.
    virtual std::optional<Screen> mainScreen() = 0;
    // Asks the window to take `frame`. A window whose size is limited or goes in steps keeps the
    // edges in `pin` on those of `frame` and stays inside `bounds`; one that cannot be moved is left.
    virtual void setFrame(WindowId window, const QRectF& frame, Qt::Edges pin, const QRectF& bounds) = 0;
    // Where the primary screen's top-left corner lies in the desktop's pixels (origin at the
    // desktop's top-left corner).
    virtual QPoint primaryOrigin() = 0;
};
