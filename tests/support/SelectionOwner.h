#pragma once

#include <xcb/xcb.h>

// Another client of the test display that owns a manager selection of screen 0 while started, on a
// connection of its own: owning it is what makes a compositing manager or a system tray to others.
class SelectionOwner {
public:
    explicit SelectionOwner(const char* selection);
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Takes the selection, as the manager does when it starts; false without a display.
    bool start();
    // Lets it go, as one that quits: its window is destroyed.
    void stop();

private:
    void sync();

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_window_t m_owner = XCB_NONE;
};
