#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class DesktopIcons;
class UserDefaults;

// The desktop-icons switch of the session named by XDG_CURRENT_DESKTOP (a colon-separated list,
// such as "ubuntu:GNOME"); an unknown session gets one that reads visible and refuses changes.
std::unique_ptr<DesktopIcons> desktopIconsForSession(const QString& currentDesktop,
                                                     const QDBusConnection& sessionBus,
                                                     UserDefaults& defaults);
