#pragma once

#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

// The desktops of the test display as a pager (or the user at one) sees and changes them, on a
// connection of its own: whatever the window manager does with a request shows in its properties.
class Pager {
public:
    static constexpr quint32 allDesktops = 0xFFFFFFFF;

    Pager();
    ~Pager();
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    // Asks for `count` desktops and waits until the manager has them.
    bool setCount(quint32 count);
    // Switches to desktop `index` and waits until the manager shows it.
    bool switchTo(quint32 index);
    std::optional<quint32> current() const;
    // Asks the manager to move a window (the client, not its frame) to desktop `index`.
    void moveWindow(xcb_window_t window, quint32 index);
    // The desktop the manager gives the window (_NET_WM_DESKTOP); none before it has given one.
    std::optional<quint32> desktopOf(xcb_window_t window) const;
    // Mapped with every ancestor: on the screen unless covered.
    bool isViewable(xcb_window_t window) const;
    // Whether the first window is drawn over the second: their frames' order among the root's children.
    bool isAbove(xcb_window_t upper, xcb_window_t lower) const;

private:
    xcb_atom_t atom(const char* name) const;
    std::optional<quint32> cardinal(xcb_window_t window, const char* property) const;
    void ask(xcb_window_t window, const char* message, quint32 first, quint32 second = 0);
    // The root's child that holds the window: its frame, or itself where it has none.
    xcb_window_t topLevelOf(xcb_window_t window) const;

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
};
