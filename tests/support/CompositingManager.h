#pragma once

#include <xcb/xcb.h>

// Stands in for a compositing manager of the test display: owns the selection _NET_WM_CM_S0 on a
// connection of its own while started, which is what makes one to other clients.
class CompositingManager {
public:
    CompositingManager();
    ~CompositingManager();
    CompositingManager(const CompositingManager&) = delete;
    CompositingManager& operator=(const CompositingManager&) = delete;

    // Takes the selection, as a compositing manager does when it starts; false without a display.
    bool start();
    // Lets it go, as one that quits: its window is destroyed.
    void stop();

private:
    void sync();

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_window_t m_owner = XCB_NONE;
};
