/*
 * Plays the charge hardware from plain fields: a test sets presence, level, temperature and
 * refused keys, lets the code under test run, then compares `writes` with the sequence it expects.
 * Refusing a key changes the result of the write but not the log.
 */
#pragma once

#include "battery-helper/ChargeController.h"

#include <QString>
#include <QStringList>

#include <set>

// Records every key write as "key=value"; keys in `failing` refuse their writes, and without a
// battery every write fails.
class FakeChargeController : public ChargeController {
public:
    bool lookForBattery() override {
        ++looks;
        return present;
    }
    Path path() const override { return batteryPath; }
    QString batteryFolder() const override {
        return present ? QStringLiteral("/sys/class/power_supply/BAT0") : QString();
    }
    std::optional<int> chargePercent() override { return level; }
    std::optional<int> temperatureC() override { return temperature; }
    bool write(ChargeKey key, int value) override {
        // Logged before the outcome is decided, so a refused write shows up too: chargeLimit with
        // 80 adds "limit=80".
        writes << QStringLiteral("%1=%2").arg(name(key)).arg(value);
        return present && failing.count(key) == 0;
    }

    static QString name(ChargeKey key) {
        switch (key) {
        case ChargeKey::forceDischarge:
            return "discharge";
        case ChargeKey::pauseCharging:
            return "pause";
        case ChargeKey::pauseChargingMirror:
            return "mirror";
        case ChargeKey::chargeLimit:
            return "limit";
        }
        return {};
    }

    // Level and temperature don't follow this flag; a test without a battery clears them itself.
    bool present = true;
    int looks = 0;
    Path batteryPath = Path::policy;
    std::optional<int> level = 50;
    std::optional<int> temperature = 30;
    std::set<ChargeKey> failing;
    QStringList writes;
};
