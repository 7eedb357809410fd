#pragma once

// Identifiers shared by the application and its privileged battery helper.
namespace BatteryHelperInfo {

inline constexpr char busName[] = "org.quinble.BatteryHelper";
inline constexpr char objectPath[] = "/org/quinble/BatteryHelper";
inline constexpr char interfaceName[] = "org.quinble.BatteryHelper";
// The D-Bus activation file the package installs for the helper.
inline constexpr char serviceFileName[] = "org.quinble.BatteryHelper.service";
// Held by both sides, never compared.
inline constexpr char version[] = "1.2.1";

inline constexpr char chargingAction[] = "org.quinble.battery-helper.charging";
inline constexpr char sleepAction[] = "org.quinble.battery-helper.sleep";

} // namespace BatteryHelperInfo
