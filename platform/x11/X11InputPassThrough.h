#pragma once

class QWindow;

// A mapped window that takes no input while it stays where it is, without Qt's window flags (whose
// change makes some window managers, mutter among them, raise the window).
namespace X11InputPassThrough {

// `through`: an empty input shape passes every click to what lies below, and the window asks not to
// be given the keyboard; else its whole area takes clicks and it may have the keyboard again. Nothing
// without X11 or before the window exists.
void set(QWindow* window, bool through);

} // namespace X11InputPassThrough
