#pragma once

#include "app/AppPorts.h"
#include "app/QuinbleTool.h"
#include "platform/power/SystemBattery.h"

#include <QTimer>

#include <optional>

// This computer's battery and the user's charge control: limit, forced discharge while plugged in,
// heat protection and the band below the limit. Every setting change sends the whole configuration
// to the battery helper; so does the helper's first answer as enabled after start-up and after each
// wake-up, because firmware resets the thresholds on resume and reboot and the helper forgets its
// configuration when it ends. When the helper that held the configuration ends (the package was
// upgraded or removed), it is sent again as soon as a helper can be started.
class BatteryTool : public QuinbleTool {
    Q_OBJECT
public:
    // The range each setting is read into; the page's sliders cover the same ranges.
    struct Range {
        double lo, hi;
    };
    static constexpr Range kLimitRange{50, 100};
    static constexpr Range kDischargeRange{20, 90};
    static constexpr Range kHeatRange{30, 45};
    static constexpr Range kBandRange{1, 20};

    explicit BatteryTool(const AppPorts& ports, QObject* parent = nullptr);

    bool limitEnabled() const { return m_limitEnabled; }
    void setLimitEnabled(bool on);
    double chargeLimit() const { return m_chargeLimit; }
    void setChargeLimit(double percent);
    bool dischargeEnabled() const { return m_dischargeEnabled; }
    void setDischargeEnabled(bool on);
    double dischargeTarget() const { return m_dischargeTarget; }
    void setDischargeTarget(double percent);
    bool heatProtect() const { return m_heatProtect; }
    void setHeatProtect(bool on);
    double heatLimit() const { return m_heatLimit; }
    void setHeatLimit(double celsius);
    double sailingBand() const { return m_sailingBand; }
    void setSailingBand(double points);

    // Whether the helper holds what the settings ask for; in force when they ask for nothing.
    enum class Enforcement { inForce, notApplied, replaced };
    Enforcement enforcement() const;

    int currentLevel() const { return m_currentLevel; }
    bool isCharging() const { return m_isCharging; }
    bool hasBattery() const { return m_hasBattery; }
    const std::optional<BatteryHealth>& health() const { return m_health; }

    // Reads the battery's level, power state and health.
    void refresh();
    void readHealth();
    // Turns the configuration into one request to the helper.
    void applyToHelper();

    bool isActive() const override;
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override;
    void setActive(bool on) override;

private:
    void storeBool(const QString& key, bool value, bool& field);
    void storeDouble(const QString& key, double value, double& field);
    // Sends the configuration again where something should be enforced, once the helper is known
    // to be enabled: never registers it, never clears.
    void restoreWhenEnabled();
    void woke();
    void helperLost();
    void chargeChanged();
    // Sends the configuration every few seconds while the helper that held it is lost.
    void updateRetry();
    // There is a battery and an option on: something for the helper to enforce.
    bool holdsSomething() const;

    const AppPorts m_ports;
    bool m_limitEnabled;
    double m_chargeLimit;
    bool m_dischargeEnabled;
    double m_dischargeTarget;
    bool m_heatProtect;
    double m_heatLimit;
    double m_sailingBand;
    int m_currentLevel = 0;
    bool m_isCharging = false;
    bool m_hasBattery = true;
    std::optional<BatteryHealth> m_health;
    // Start-up or a wake-up has not been followed by a send to an enabled helper yet.
    bool m_restorePending = true;
    // The helper that held the configuration ended and no helper has taken it since.
    bool m_helperLost = false;
    QTimer m_retry;
};

// A setting's whole value: truncated toward zero.
qint64 wholeValue(double value);
