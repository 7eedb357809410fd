#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

#include <QString>

// An X11 session lets every client grab the keyboard and move any window, so trust is given there.
// Under Wayland it cannot be had: XWayland reaches no Wayland client. Neither has a prompt for it.
class X11AccessibilityTrust : public AccessibilityTrust {
public:
    bool isTrusted() const override;
    void requestTrust() override {}

    // The decision behind isTrusted, on the Qt platform name and the session's variables.
    static bool trustedIn(const QString& platformName, const QString& waylandDisplay,
                          const QString& sessionType);
};
