#pragma once

#include "platform/hotkeys/HotKeyGrabber.h"

#include <QDBusConnection>
#include <QProcessEnvironment>

#include <memory>

// A Wayland session: WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland". There an X grab (on
// XWayland) only sees keys while an X window has focus, so it is never taken.
bool isWaylandSession(const QProcessEnvironment& environment);

// The grabber for this session: in a Wayland session the desktop portal's global shortcuts when the
// session bus offers them, else one that refuses every key; on an X11 display ("xcb") X grabs;
// anywhere else one that refuses.
std::unique_ptr<HotKeyGrabber> makeSessionHotKeyGrabber(const QProcessEnvironment& environment,
                                                        const QString& qpaPlatform,
                                                        const QDBusConnection& sessionBus);
