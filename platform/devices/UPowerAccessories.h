#pragma once

#include "platform/devices/PowerSourceAccessories.h"

#include <QDBusConnection>

// UPower's devices that are not a power supply of this computer and report a percentage:
// keyboards, mice, headsets and the like.
class UPowerAccessories : public PowerSourceAccessories {
public:
    explicit UPowerAccessories(const QDBusConnection& systemBus);

    QList<BatteryDevice> read(const NamesByAddress& names) override;

private:
    QDBusConnection m_bus;
};
