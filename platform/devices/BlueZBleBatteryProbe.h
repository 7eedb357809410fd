#pragma once

#include "platform/devices/BleBatteryProbe.h"

#include <QDBusConnection>

// Reads levels of paired devices from BlueZ without scanning, connecting or pairing: the Battery1
// interface where BlueZ offers it, else, on a device that is already connected, the Battery Level
// characteristic of its Battery Service.
class BlueZBleBatteryProbe : public BleBatteryProbe {
public:
    explicit BlueZBleBatteryProbe(const QDBusConnection& systemBus);

    QList<BatteryDevice> probe(const QList<BatteryDevice>& wanted, const QList<BatteryDevice>& levelled,
                               int timeoutMs) override;

    // The wanted device with the Bluetooth device's address; else the first wanted device without an
    // address whose normalised name equals, contains or is contained in the Bluetooth device's
    // name. Names under three characters match nothing.
    static std::optional<BatteryDevice> matchTarget(const QList<BatteryDevice>& wanted, const QString& name,
                                                    const QString& address);

private:
    QDBusConnection m_bus;
};
