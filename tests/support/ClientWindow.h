#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <xcb/xcb.h>

// Another program's top-level window, made on a connection of its own: decorated by the window
// manager or, like a toolkit drawing its own title bar, undecorated with an invisible shadow
// (_GTK_FRAME_EXTENTS). It can carry size limits and steps, and counts the key presses it receives.
class ClientWindow {
public:
    struct Options {
        QRect rect{200, 200, 400, 300};
        // Undecorated, with this shadow around the visible window.
        QMargins shadow;
        bool undecorated = false;
        QSize minimum;
        QSize increment;
        // Its _NET_WM_WINDOW_TYPE: an application window unless given (a desktop, a dock, …).
        const char* type = "_NET_WM_WINDOW_TYPE_NORMAL";
    };

    explicit ClientWindow(const Options& options);
    ClientWindow();
    ~ClientWindow();
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    bool isShown() const { return m_window != XCB_NONE; }
    xcb_window_t id() const { return m_window; }
    // Waits (bounded) until the window manager has framed the window.
    bool waitUntilManaged();
    // Asks the window manager to activate and focus it, and waits for that: until the manager names it
    // active with the focus on it, or until the focus has come and been taken again (a kept-on-top
    // window may take it back before any look would see it).
    bool activate();
    bool maximize();
    bool isMaximized() const;

    QRect clientRect() const;
    QMargins frameExtents() const;
    // What the user sees: the client with the manager's frame, without the shadow.
    QRect visibleRect() const;
    // Key presses delivered to the window so far.
    int keyPresses();

private:
    xcb_atom_t atom(const char* name) const;
    QList<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    void sendToManager(xcb_atom_t type, std::initializer_list<quint32> data);
    bool isActive(xcb_atom_t active) const;
    // Reads the events come so far: key presses are counted, the focus's comings and goings noted.
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    QMargins m_shadow;
    int m_keyPresses = 0;
    // The focus's moves since the last request to activate the window.
    enum class FocusMoves { None, Left, Came, CameAndLeft };
    FocusMoves m_focusMoves = FocusMoves::None;
};
