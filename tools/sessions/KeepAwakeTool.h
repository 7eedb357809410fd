/*
 * Declares a tool whose active state can come from a session switched on by hand or from a
 * condition such as mains power. Settings have setters, while the session state (active flag, end
 * time, power source, closed-lid state) has getters alone, so outside callers move it only through
 * the control methods. The services it works with are held by reference, and the two timers and
 * the power assertion belong to the tool itself.
 */
#pragma once

#include "app/AppPorts.h"
#include "app/QuinbleTool.h"
#include "platform/clock/SessionClock.h"
#include "tools/sessions/KeepAwakeDuration.h"
#include "tools/sessions/PowerAssertion.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <type_traits>

// Held only as references below, so a declaration is enough here; code that calls into them needs
// their full headers.
class AcPower;
class ApplicationDirectory;
class ApplicationPicker;
class BatteryHelper;
class ProcessList;
class UserDefaults;

// Keeps the computer awake during a manual session or while a trigger holds (mains power, a chosen
// application running), and, in closed-lid mode, has the battery helper disable system sleep.
class KeepAwakeTool : public QuinbleTool {
    Q_OBJECT
public:
    using Duration = KeepAwakeDuration;
    enum class ClamshellState { off, needsHelper, applying, active, failed };

    explicit KeepAwakeTool(const AppPorts& ports, QObject* parent = nullptr);
    ~KeepAwakeTool() override;

    bool keepDisplayAwake() const { return m_keepDisplayAwake; }
    void setKeepDisplayAwake(bool on);
    bool activateOnLaunch() const { return m_activateOnLaunch; }
    void setActivateOnLaunch(bool on);
    Duration selectedDuration() const { return m_selectedDuration; }
    void setSelectedDuration(Duration duration);
    bool triggerWhileOnPower() const { return m_triggerWhileOnPower; }
    void setTriggerWhileOnPower(bool on);
    bool triggerWhileAppRunning() const { return m_triggerWhileAppRunning; }
    void setTriggerWhileAppRunning(bool on);
    QString triggerAppName() const { return m_triggerAppName; }
    void setTriggerAppName(const QString& name);
    QString triggerAppBundleID() const { return m_triggerAppBundleID; }
    void setTriggerAppBundleID(const QString& id);
    bool clamshellMode() const { return m_clamshellMode; }
    void setClamshellMode(bool on);

    bool isActive() const override { return m_isActive; }
    std::optional<QDateTime> endDate() const { return m_endDate; }
    bool isOnACPower() const { return m_isOnACPower; }
    ClamshellState clamshellState() const { return m_clamshellState; }
    bool manualOn() const { return m_manualOn; }
    qint64 tick() const { return m_tick; }
    // A reference into the tool, not a copy: it must not be kept beyond the tool's life.
    const PowerAssertion& assertion() const { return m_assertion; }

    QString status() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

    void start();
    void stop();
    void toggle();
    void update();
    void persistSession();
    void restoreOnLaunch();
    void chooseTriggerApp();
    QString clamshellSubtitle() const;

private:
    void applyClamshell();
    void syncClamshell();
    void restoreSleep();
    void startTicker();
    void startPoller();
    void stopTimers();
    void onTick();
    void onPoll();
    bool isTriggerAppRunning() const;
    bool anyTriggerOrClamshell() const;
    bool pollWanted() const;

    // Stores the value and tells observers when it differs.
    template <typename T> void assign(T& field, std::type_identity_t<T> value);

    // Bound once in the constructor and not owned: each must outlive the tool, its destructor
    // included.
    UserDefaults& m_defaults;
    AcPower& m_acPower;
    ApplicationDirectory& m_applications;
    ProcessList& m_processes;
    ApplicationPicker& m_picker;
    SessionClock& m_clock;
    BatteryHelper& m_helper;

    // The bools without an initialiser here, m_isOnACPower among them, are indeterminate until the
    // constructor sets them, so a new one needs its place there too.
    bool m_keepDisplayAwake;
    bool m_activateOnLaunch;
    Duration m_selectedDuration;
    bool m_triggerWhileOnPower;
    bool m_triggerWhileAppRunning;
    QString m_triggerAppName;
    QString m_triggerAppBundleID;
    bool m_clamshellMode;
    bool m_isActive = false;
    // assign takes its type from the field alone, so std::nullopt can be passed for this field and
    // converts to an empty optional.
    std::optional<QDateTime> m_endDate;
    bool m_isOnACPower;
    ClamshellState m_clamshellState = ClamshellState::off;
    bool m_sleepRestorePending = false; // closed-lid mode is off, the helper has not confirmed sleep yet
    bool m_manualOn = false;
    qint64 m_tick = 0;
    PowerAssertion m_assertion;
    // Members are destroyed in reverse order of declaration, so both timers go before the
    // assertion and the values above.
    std::unique_ptr<SessionClock::Timer> m_ticker;
    std::unique_ptr<SessionClock::Timer> m_poller;
};

// The countdown text: "1h 0m", "14m", "30s".
QString formatRemaining(double seconds);
