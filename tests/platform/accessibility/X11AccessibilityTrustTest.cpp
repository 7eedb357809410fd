/*
 * Runs a table of platform, Wayland display and session type through
 * X11AccessibilityTrust::trustedIn, which takes all three as arguments, so the result does not
 * hang on the session running the test.
 */
#include "platform/accessibility/X11AccessibilityTrust.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(X11AccessibilityTrust, OnlyAnX11SessionGrantsIt) {
    struct Case {
        const char* platform;
        const char* waylandDisplay;
        const char* sessionType;
        bool trusted;
    };
    // On xcb an empty session type still passes, but either sign of Wayland, the display or the
    // session type, is enough to refuse.
    const QList<Case> cases = {
        {"xcb", "", "x11", true},
        {"xcb", "", "", true},
        {"xcb", "wayland-0", "wayland", false}, // XWayland under a Wayland session
        {"xcb", "", "wayland", false},
        {"xcb", "wayland-0", "", false},
        {"wayland", "wayland-0", "wayland", false},
        {"offscreen", "", "x11", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " / " + c.waylandDisplay + " / " + c.sessionType);
        EXPECT_EQ(X11AccessibilityTrust::trustedIn(c.platform, c.waylandDisplay, c.sessionType), c.trusted);
    }
}

} // namespace
