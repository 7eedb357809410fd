#pragma once

#include "battery-helper/ChargeController.h"

#include <QString>

// The system battery's kernel power-supply attributes. The keys map onto `charge_behaviour`
// (force-discharge, inhibit-charge, auto) and `charge_control_end_threshold`; a shadow of the three
// policy keys keeps a key that is not written at its last value, and the behaviour is written only
// when the battery's differs. No other attribute is written.
class SysfsChargeController : public ChargeController {
public:
    // `sysfsRoot` is "/sys" except in tests; the first battery of type Battery whose scope is not
    // Device is the system battery.
    explicit SysfsChargeController(const QString& sysfsRoot);

    bool lookForBattery() override;
    Path path() const override { return m_path; }
    std::optional<int> chargePercent() override;
    std::optional<int> temperatureC() override;
    bool write(ChargeKey key, int value) override;

    QString batteryFolder() const override { return m_battery; }

private:
    struct Shadow {
        int forceDischarge = 0;
        int pauseCharging = 0;
        int pauseChargingMirror = 0;
    };

    static QString findBattery(const QString& sysfsRoot);
    // Path and shadow from what the battery offers and does now.
    void takeBattery(const QString& folder);
    static QString behaviourOf(const Shadow& shadow);
    QString read(const QString& attribute) const;
    bool writeAttribute(const QString& attribute, const QString& value) const;

    QString m_sysfsRoot;
    QString m_battery;
    Path m_path = Path::threshold;
    Shadow m_shadow;
};
