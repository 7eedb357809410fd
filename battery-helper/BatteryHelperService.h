#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class ChargeController;
class ChargeHoldNote;
class RepeatingTimer;
class RepeatingTimers;
class SleepBlocker;

// What the helper does for each request: keeps the charge configuration in memory, enforces it every
// 30 seconds while there is something to enforce, and holds or releases the sleep block. While it may
// hold the battery away from normal charging, a note says so, so that a helper that was killed is
// followed by one that gives normal charging back. A configuration the battery refuses is not held:
// the helper gives normal charging back and enforces nothing. Lives on the main thread; callers have
// already authorised the request.
class BatteryHelperService {
public:
    BatteryHelperService(ChargeController& charge, ChargeHoldNote& note, SleepBlocker& sleep,
                         RepeatingTimers& timers);
    ~BatteryHelperService();

    // Clamps and takes the whole configuration; true only when the battery took what it asks for now.
    bool apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand);
    // Stops enforcing and restores normal charging; the stored values stay.
    bool clearAll();
    // Whole degrees Celsius, 0 when unreadable.
    qint64 batteryTemperatureC();
    // True only when the system reports the requested setting afterwards.
    bool setDisableSleep(bool disable);
    static QString helperVersion();
    // Before the process ends on a signal: normal charging and normal sleep again.
    void restore();
    // Normal charging again where an ended helper's note says it may have held the battery; true when
    // there was nothing to give back or it was given back. Needs no running helper.
    static bool restoreLeftOver(ChargeController& charge, ChargeHoldNote& note);

    qint64 limit() const { return m_limit; }
    qint64 dischargeTo() const { return m_dischargeTo; }
    qint64 heatLimitC() const { return m_heatLimitC; }
    qint64 sailingBand() const { return m_sailingBand; }
    bool enforcing() const { return m_enforcing; }
    // Something to enforce or a sleep block: the helper must stay to keep it.
    bool holdsSomething() const { return m_enforcing || m_sleepHeld; }
    // Runs when a later enforcement run found the battery refusing: enforcing has ended.
    void whenRefused(std::function<void()> refused) { m_refused = std::move(refused); }

private:
    // False when the battery refused a write.
    bool enforceTick();
    void monitorTick();
    bool setPaused(bool paused);
    // The limit, or the first enforcement run and the timer for the next; false when the battery refused.
    bool takeConfiguration();
    // Enforcing ends and normal charging is given back; true when it was.
    bool stopEnforcing();
    bool giveBackCharging() { return giveBackCharging(m_charge, m_note); }
    // Normal charging on either path; the note goes once it is written.
    static bool giveBackCharging(ChargeController& charge, ChargeHoldNote& note);
    static bool restoreCharging(ChargeController& charge);

    ChargeController& m_charge;
    ChargeHoldNote& m_note;
    SleepBlocker& m_sleep;
    RepeatingTimers& m_timers;
    qint64 m_limit = 100;
    qint64 m_dischargeTo = 0;
    qint64 m_heatLimitC = 0;
    qint64 m_sailingBand = 5;
    bool m_enforcing = false;
    bool m_sleepHeld = false;
    std::unique_ptr<RepeatingTimer> m_monitor;
    std::function<void()> m_refused;
};
