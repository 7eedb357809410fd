/*
 * Picks the desktop-icons switch by the names in the session's desktop list and falls back to one
 * that refuses changes.
 */
#include "platform/desktop/DesktopIconsForSession.h"

#include "platform/desktop/GnomeShellDesktopIcons.h"
#include "platform/desktop/LoadedDesktopIcons.h"
#include "platform/desktop/UnsupportedDesktopIcons.h"
#include "platform/desktop/XfconfDesktopIcons.h"

std::unique_ptr<DesktopIcons> desktopIconsForSession(const QString& currentDesktop,
                                                     const QDBusConnection& sessionBus,
                                                     UserDefaults& defaults) {
    // The first known name wins and unknown ones are passed over: "ubuntu:GNOME" skips "ubuntu"
    // and takes the GNOME switch. The comparison is exact, case included.
    for (const QString& desktop : currentDesktop.split(':', Qt::SkipEmptyParts)) {
        if (desktop == QLatin1String("GNOME"))
            return std::make_unique<GnomeShellDesktopIcons>(sessionBus);
        // The Xfce switch keeps a reference to the defaults, so they must outlive it.
        if (desktop == QLatin1String("XFCE"))
            return std::make_unique<XfconfDesktopIcons>(sessionBus, defaults);
        if (desktop == QLatin1String("MATE"))
            return std::make_unique<LoadedDesktopIcons>("org.mate.background");
        if (desktop == QLatin1String("X-Cinnamon"))
            return std::make_unique<LoadedDesktopIcons>("org.nemo.desktop");
    }
    return std::make_unique<UnsupportedDesktopIcons>();
}
