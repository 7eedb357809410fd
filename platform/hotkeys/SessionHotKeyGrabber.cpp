/*
 * Chooses the hot-key backend from the session's environment and the Qt platform name; the
 * refusing one carries a reason to show.
 */
#include "platform/hotkeys/SessionHotKeyGrabber.h"

#include "platform/hotkeys/PortalHotKeyGrabber.h"
#include "platform/hotkeys/RefusingHotKeyGrabber.h"
#include "platform/hotkeys/XcbHotKeyGrabber.h"

bool isWaylandSession(const QProcessEnvironment& environment) {
    // Either variable is enough, and an empty WAYLAND_DISPLAY counts as unset.
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
           environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
}

std::unique_ptr<HotKeyGrabber> makeSessionHotKeyGrabber(const QProcessEnvironment& environment,
                                                        const QString& qpaPlatform,
                                                        const QDBusConnection& sessionBus) {
    // Tested before the platform name, because a program running through XWayland also reports
    // "xcb" and would otherwise get X grabs.
    if (isWaylandSession(environment)) {
        if (PortalHotKeyGrabber::available(sessionBus))
            return std::make_unique<PortalHotKeyGrabber>(sessionBus);
        return std::make_unique<RefusingHotKeyGrabber>(
            QStringLiteral("the desktop portal of this Wayland session offers no global shortcuts"));
    }
    if (qpaPlatform == QLatin1String("xcb"))
        return std::make_unique<XcbHotKeyGrabber>();
    return std::make_unique<RefusingHotKeyGrabber>(
        QStringLiteral("the display (%1) is not an X11 display").arg(qpaPlatform));
}
