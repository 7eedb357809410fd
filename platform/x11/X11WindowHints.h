#pragma once

#include <QList>
#include <QtGlobal>

#include <initializer_list>

class QScreen;
class QWidget;
class QWindow;

// Window-manager hints that Qt has no call for. Without an X11 connection each call only does what
// Qt can do alone.
namespace X11WindowHints {

bool isAvailable();
// Sends the window manager a request about a window (a client message to the root, `data` its
// 32-bit fields), as a pager does; without X11 nothing is sent.
void askWindowManager(quint32 window, const char* message, std::initializer_list<quint32> data);
// On every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF), whether mapped yet or not.
void showOnAllDesktops(QWindow* window);
// While the widget is shown, a window of another program activated over it goes back under it, and
// keeps the keyboard: for windows the user must see before anything else.
void keepOnTop(QWidget* widget);
// The screen holding the middle of the active window, where the user works; null with none (or
// without X11).
QScreen* screenOfActiveWindow();
// Brings a shown window to the desktop in use and activates it, as a pager does for the user: for a
// window the user has just asked for.
void bringToUser(QWindow* window);
// Frameless, above everything including docks, covering `screen` and on every desktop.
void showFullScreenOnAllDesktops(QWidget* widget, QScreen* screen);
// Puts `window`, one the manager does not manage, right under the lowest of `windows` (their frames)
// when it lies above that; with none of them shown, or without X11, nothing.
void stackUnder(QWindow* window, const QList<QWindow*>& windows);
// Whether the window is on screen now: mapped by the window manager on the desktop in use (X11 maps
// the windows of other desktops out); without X11, whether Qt has it exposed.
bool isViewable(QWindow* window);
// Whether translucent windows blend with what lies under them: on X11 only while a compositing
// manager runs; other platforms compose every window themselves.
bool hasCompositor();
// The atom of _NET_WM_CM_S<n>, the selection a compositing manager owns on the screen Qt works on;
// 0 without X11.
quint32 compositorSelection();

} // namespace X11WindowHints
