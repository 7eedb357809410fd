#pragma once

#include "platform/screen/ScreenAccess.h"

#include <QString>

// An X11 session lets every client read the screen. Under Wayland an XWayland grab sees only X
// clients, so access is denied there; no portal is asked, since its dialog cannot replace the drag.
class X11ScreenAccess : public ScreenAccess {
public:
    bool isGranted() const override;
    void request() override;

    // The decision behind isGranted, on the Qt platform name and WAYLAND_DISPLAY.
    static bool grantedIn(const QString& platformName, const QString& waylandDisplay);
};
