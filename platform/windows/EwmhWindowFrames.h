#pragma once

#include "platform/windows/FrameFit.h"
#include "platform/windows/WindowFrames.h"

#include <QMargins>

#include <xcb/xcb_ewmh.h>

#include <functional>

// Window frames through the window manager's EWMH properties on Qt's own X connection; screens are
// the RandR monitors, cut to the work area the window manager leaves free of docks.
class EwmhWindowFrames : public WindowFrames {
public:
    // `ownWindows` lists this program's windows, which never count as the front window (a click in
    // the panel makes the panel active). By default: Qt's windows.
    explicit EwmhWindowFrames(std::function<QList<WindowId>()> ownWindows = {});
    ~EwmhWindowFrames() override;
    EwmhWindowFrames(const EwmhWindowFrames&) = delete;
    EwmhWindowFrames& operator=(const EwmhWindowFrames&) = delete;

    std::optional<WindowId> frontWindow() override;
    std::optional<QPointF> position(WindowId window) override;
    QList<Screen> screens() override;
    std::optional<Screen> mainScreen() override;
    void setFrame(WindowId window, const QRectF& frame, Qt::Edges pin, const QRectF& bounds) override;
    QPoint primaryOrigin() override;

private:
    struct Monitor {
        QRect rect;
        bool primary = false;
    };
    // How a window's visible frame differs from its client rectangle: grown by the window manager's
    // frame, shrunk by a shadow that the client draws itself.
    struct Chrome {
        QMargins frame;
        QMargins shadow;
        QMargins visible() const { return frame - shadow; }
    };

    bool connect();
    QList<Monitor> monitors();
    QRect primaryRect();
    QRect workArea();
    QList<xcb_atom_t> atoms(xcb_window_t window, xcb_atom_t property);
    QList<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    std::optional<QRect> clientRect(xcb_window_t window);
    Chrome chrome(xcb_window_t window);
    SizeHints sizeHints(xcb_window_t window);
    bool dropMaximized(xcb_window_t window);
    bool supports(xcb_atom_t atom);
    bool isApplicationWindow(xcb_window_t window);

    std::function<QList<WindowId>()> m_ownWindows;
    xcb_connection_t* m_connection = nullptr;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ewmhReady = false;
    int m_screenNumber = 0;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_gtkFrameExtents = XCB_NONE;
};
