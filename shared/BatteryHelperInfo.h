#pragma once

// Identifiers shared by the application and its privileged battery helper.
namespace BatteryHelperInfo {

inline constexpr char busName[] = "org.quinble.BatteryHelper";
inline constexpr char objectPath[] = "/org/quinble/BatteryHelper";
inline constexpr char interfaceName[] = "org.quinble.BatteryHelper";
// The D-Bus activation file the package installs for the helper.
inline constexpr char serviceFileName[] = "org.quinble.BatteryHelper.service";
// The package's version: both sides are built and shipped together. Held, never compared.
inline constexpr char version[] = QUINBLE_VERSION;

// The answer to a changing request when polkit could not be asked or did not answer in time; a refusal
// is AccessDenied.
inline constexpr char authorityUnansweredError[] = "org.quinble.BatteryHelper.Error.AuthorityUnanswered";

inline constexpr char chargingAction[] = "org.quinble.battery-helper.charging";
inline constexpr char sleepAction[] = "org.quinble.battery-helper.sleep";

} // namespace BatteryHelperInfo
