#pragma once

class PrivateBus;

// A panel that hosts tray icons (a StatusNotifierWatcher mock on the bus), so the application starts
// with its tray icon and its panel hidden.
namespace TrayHost {

inline constexpr char watcher[] = "org.kde.StatusNotifierWatcher";
inline constexpr char path[] = "/StatusNotifierWatcher";

bool start(PrivateBus& bus);

} // namespace TrayHost
