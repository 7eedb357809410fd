#pragma once

#include "app/AppPorts.h"
#include "app/QuinbleTool.h"
#include "platform/battery-helper/BatteryHelper.h"
#include "platform/power/SystemBattery.h"

#include <QTimer>

#include <chrono>
#include <optional>

// This computer's battery and the user's charge control: limit, forced discharge while plugged in,
// heat protection and the band below the limit. Every setting change sends the whole configuration
// to the battery helper; so does the helper's first answer as enabled after start-up and after each
// wake-up, because firmware resets the thresholds on resume and reboot and the helper forgets its
// configuration when it ends. When the helper that held the configuration ends (the package was
// upgraded or removed), it is sent again as soon as a helper can be started; a request that polkit
// refused or nobody answered, a turn-off included, is sent again after a pause that grows from a few
// seconds to minutes. Without a battery the switches stay off and nothing is sent.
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

    // Whether the helper holds what the settings ask for: in force; not applied; replaced by another
    // user's request; or, with every option off, a turn-off the helper has not confirmed (it may still
    // hold the last configuration).
    enum class Enforcement { inForce, notApplied, replaced, stillHeld };
    Enforcement enforcement() const;
    // Why the last request was not taken, as the helper client learned it.
    BatteryHelper::Failure failure() const;

    // With the limit on, charging is paused: the level reached the limit and has not fallen by the
    // sailing band since, which is when the helper pauses and allows charging.
    bool heldAtLimit() const { return m_heldAtLimit; }
    int currentLevel() const { return m_currentLevel; }
    bool isCharging() const { return m_isCharging; }
    bool hasBattery() const { return m_hasBattery; }
    const std::optional<BatteryHealth>& health() const { return m_health; }

    // Reads the battery's level, power state and health.
    void refresh();
    void readHealth();
    // Turns the configuration into one request to the helper.
    void applyToHelper();

    // Some option is on (and there is a battery): the helper is asked to hold something.
    bool optionsOn() const;
    bool isActive() const override;
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override;
    void setActive(bool on) override;

private:
    // Switching on without a battery does nothing.
    void storeSwitch(const QString& key, bool on, bool& field);
    void storeBool(const QString& key, bool value, bool& field);
    void storeDouble(const QString& key, double value, double& field);
    void followLimit();
    // Sends the configuration again where something should be enforced, once the helper is known
    // to be enabled: never registers it, never clears.
    void restoreWhenEnabled();
    void woke();
    void helperLost();
    void chargeChanged();
    // Sends the configuration every few seconds while the helper that held it is lost, and after a
    // growing pause while the last request was refused or unanswered.
    void updateRetry();
    void retry();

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
    bool m_heldAtLimit = false;
    std::optional<BatteryHealth> m_health;
    // Start-up or a wake-up has not been followed by a send to an enabled helper yet.
    bool m_restorePending = true;
    // The helper that held the configuration ended and no helper has taken it since.
    bool m_helperLost = false;
    // This launch has not yet asked the helper what an earlier one left held.
    bool m_leftoverUnasked = true;
    QTimer m_retry;
    std::chrono::seconds m_refusalPause{5}; // the next refused or unanswered request's pause
};

// A setting's whole value: truncated toward zero.
qint64 wholeValue(double value);
