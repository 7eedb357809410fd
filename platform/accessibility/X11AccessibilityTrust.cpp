/*
 * Decides trust from the Qt platform name and two session variables, read afresh on each call.
 */
#include "platform/accessibility/X11AccessibilityTrust.h"

#include <QGuiApplication>

bool X11AccessibilityTrust::isTrusted() const {
    return trustedIn(QGuiApplication::platformName(), qEnvironmentVariable("WAYLAND_DISPLAY"),
                     qEnvironmentVariable("XDG_SESSION_TYPE"));
}

bool X11AccessibilityTrust::trustedIn(const QString& platformName, const QString& waylandDisplay,
                                      const QString& sessionType) {
    // Under XWayland Qt also reports xcb, so the variables must rule Wayland out; an unset
    // XDG_SESSION_TYPE passes.
    return platformName == QLatin1String("xcb") && waylandDisplay.isEmpty() &&
           sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) != 0;
}
