#pragma once

#include "support/SelectionOwner.h"

// Stands in for a panel's notification area (an XEmbed system tray): owns _NET_SYSTEM_TRAY_S0 while
// started, so the application puts its icon there. It embeds nothing.
class SystemTray : public SelectionOwner {
public:
    SystemTray()
        : SelectionOwner("_NET_SYSTEM_TRAY_S0") {}
};
