#pragma once

#include "platform/power/AcPower.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

// Reads UPower's OnBattery over the system bus; where UPower does not answer, looks for a "Mains"
// supply that is online under the kernel's power-supply class.
class UPowerAcPower : public AcPower {
public:
    explicit UPowerAcPower(QDBusConnection systemBus,
                           QString powerSupplyDir = QStringLiteral("/sys/class/power_supply"));

    bool connected() const override;

private:
    std::optional<bool> onBattery() const;
    bool mainsOnline() const;

    QDBusConnection m_systemBus;
    QString m_powerSupplyDir;
};
