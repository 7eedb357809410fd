#pragma once

#include "platform/devices/BluetoothBatteries.h"

#include <QDBusConnection>

// Paired and connected devices from BlueZ, with the level of its Battery1 interface.
class BlueZBluetoothBatteries : public BluetoothBatteries {
public:
    explicit BlueZBluetoothBatteries(const QDBusConnection& systemBus);

    BluetoothReadings read() override;

private:
    QDBusConnection m_bus;
};
