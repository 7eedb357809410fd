#pragma once

class QScreen;
class QWidget;
class QWindow;

// Window-manager hints that Qt has no call for. Without an X11 connection each call only does what
// Qt can do alone.
namespace X11WindowHints {

bool isAvailable();
// On every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF), whether mapped yet or not.
void showOnAllDesktops(QWindow* window);
// Frameless, above everything including docks, covering `screen` and on every desktop.
void showFullScreenOnAllDesktops(QWidget* widget, QScreen* screen);

} // namespace X11WindowHints
