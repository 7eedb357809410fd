#pragma once

#include <QtGlobal>

// Where the keyboard was before a window of ours took it past the window manager (an override-redirect
// screen overlay), so that it goes back there when that window ends. Not every manager does it: xfwm4
// leaves the focus on the root window, still names the old window active, and the keys go to whatever
// lies under the pointer. Without an X11 connection nothing is remembered.
class X11FocusReturn {
public:
    // The active window and the window with the input focus now; windows of this process and the
    // root count for none.
    void remember();
    // Activates the remembered window again through the window manager and hands it the input focus,
    // where it is still shown; then forgets it. Called once the overlay is unmapped.
    void giveBack();

private:
    quint32 m_active = 0;
    quint32 m_focus = 0;
};
