#pragma once

#include <QIcon>

// The tray's icon: the installed symbolic icon "quinble-symbolic" by its theme name, so the panel
// tints it as it tints its own; where the theme lacks it, the same symbol drawn light with a dark
// outline, which shows on a dark bar and on a light one alike (no palette here tells which one the
// desktop's bar is).
QIcon trayIcon();
