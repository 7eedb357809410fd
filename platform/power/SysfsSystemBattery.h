#pragma once

#include "platform/power/SystemBattery.h"

#include <QString>

// Reads the kernel's power-supply class: the first supply of type "Battery" that is not a
// device's (scope "Device") and not reported absent.
class SysfsSystemBattery : public SystemBattery {
public:
    // `sysfsRoot` is "/sys" except in tests.
    explicit SysfsSystemBattery(QString sysfsRoot = QStringLiteral("/sys"));

    std::optional<SystemBatteryReading> read() const override;

private:
    QString findBattery() const;

    QString m_sysfsRoot;
};
