#pragma once

#include "platform/devices/RegistryBatteries.h"

#include <QString>

// The kernel's power supplies of scope "Device": batteries of mice, keyboards and headsets that the
// kernel's HID drivers read.
class SysfsDeviceBatteries : public RegistryBatteries {
public:
    // `sysfsRoot` is "/sys" except in tests.
    explicit SysfsDeviceBatteries(QString sysfsRoot = QStringLiteral("/sys"));

    QList<BatteryDevice> read(const NamesByAddress& names) override;

private:
    QString m_sysfsRoot;
};
