#pragma once

#include <QRect>

#include <xcb/xcb.h>

// A panel along the top of one monitor, as a desktop's top bar: a dock window that reserves a
// strut of its height (25 pixels unless given), made on a connection of its own so that it is
// another program's window.
class DockWindow {
public:
    static constexpr int kHeight = 25;

    explicit DockWindow(const QRect& monitor, int height = kHeight);
    ~DockWindow();
    DockWindow(const DockWindow&) = delete;
    DockWindow& operator=(const DockWindow&) = delete;

    // Waits (bounded) until the window manager's work area leaves the strut out.
    bool waitForWorkArea();

private:
    xcb_atom_t atom(const char* name) const;
    int workAreaTop() const;

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    int m_height;
};
