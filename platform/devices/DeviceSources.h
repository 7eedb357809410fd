#pragma once

class BleBatteryProbe;
class BluetoothBatteries;
class LogitechBatteries;
class MobileDeviceBatteries;
class PowerSourceAccessories;
class RegistryBatteries;

// Every device source of a scan. Called from the scan's worker thread, one call at a time.
struct DeviceSources {
    BluetoothBatteries& bluetooth;
    PowerSourceAccessories& powerSources;
    RegistryBatteries& registry;
    BleBatteryProbe& probe;
    LogitechBatteries& logitech;
    MobileDeviceBatteries& phones;
};
