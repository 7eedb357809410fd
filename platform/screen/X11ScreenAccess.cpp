/*
 * Grants screen reading only when Qt runs on its xcb platform and WAYLAND_DISPLAY is unset or
 * empty; a request just writes a log line.
 */
#include "platform/screen/X11ScreenAccess.h"

#include "core/FileLog.h"

#include <QGuiApplication>

bool X11ScreenAccess::isGranted() const {
    return grantedIn(QGuiApplication::platformName(), qEnvironmentVariable("WAYLAND_DISPLAY"));
}

bool X11ScreenAccess::grantedIn(const QString& platformName, const QString& waylandDisplay) {
    return platformName == QLatin1String("xcb") && waylandDisplay.isEmpty();
}

void X11ScreenAccess::request() {
    appLog(QStringLiteral("Screen access asked for; it needs an X11 session"));
}
