#pragma once

#include <QIcon>

class QPalette;

// The tray's icon: the installed symbolic icon "quinble-symbolic" by its theme name, so the panel
// tints it as it tints its own; where the theme lacks it, the same symbol drawn here in the
// palette's text colour (drawn again when the palette changes).
QIcon trayIcon(const QPalette& palette);
