#pragma once

#include <QRect>

class QScreen;

// The part of a screen the desktop's bars leave to windows. With more than one monitor Qt reports
// none (each screen's available area is all of it), while the window manager still publishes it on
// the root window: per monitor where it says so (mutter's _GTK_WORKAREAS_D<desktop>), else as one
// area for the whole desktop (_NET_WORKAREA), cut to the screen. With one screen, or without X11,
// what Qt reports.
namespace X11WorkArea {

QRect of(const QScreen& screen);

} // namespace X11WorkArea
