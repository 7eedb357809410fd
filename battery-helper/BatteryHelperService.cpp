#include "battery-helper/BatteryHelperService.h"

#include "battery-helper/ChargeController.h"
#include "battery-helper/ChargeHoldNote.h"
#include "battery-helper/RepeatingTimers.h"
#include "battery-helper/SleepBlocker.h"
#include "shared/BatteryHelperInfo.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::seconds kEnforceInterval{30};

} // namespace

BatteryHelperService::BatteryHelperService(ChargeController& charge, ChargeHoldNote& note,
                                           SleepBlocker& sleep, RepeatingTimers& timers)
    : m_charge(charge)
    , m_note(note)
    , m_sleep(sleep)
    , m_timers(timers) {}

BatteryHelperService::~BatteryHelperService() = default;

bool BatteryHelperService::apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand) {
    m_limit = std::clamp<qint64>(limit, 20, 100);
    m_dischargeTo = std::clamp<qint64>(dischargeTo, 0, 100);
    m_heatLimitC = std::max<qint64>(heatLimitC, 0);
    m_sailingBand = std::clamp<qint64>(sailingBand, 1, 20);
    m_enforcing = m_dischargeTo > 0 || m_heatLimitC > 0 || m_limit < 100;

    if (!m_enforcing)
        return stopEnforcing();
    // Nothing is held that a killed helper could not have given back by the next one, nor what the
    // battery refused.
    if (!m_charge.lookForBattery() || !m_note.write(m_charge.batteryFolder()) || !takeConfiguration()) {
        stopEnforcing();
        return false;
    }
    return true;
}

bool BatteryHelperService::takeConfiguration() {
    if (m_charge.path() == ChargeController::Path::threshold)
        return m_charge.write(ChargeKey::chargeLimit, static_cast<int>(m_limit));
    if (!m_monitor)
        m_monitor = m_timers.start(kEnforceInterval, [this] { monitorTick(); });
    return enforceTick();
}

bool BatteryHelperService::clearAll() {
    return stopEnforcing();
}

bool BatteryHelperService::stopEnforcing() {
    m_enforcing = false;
    m_monitor.reset();
    return giveBackCharging();
}

qint64 BatteryHelperService::batteryTemperatureC() {
    return m_charge.temperatureC().value_or(0);
}

bool BatteryHelperService::setDisableSleep(bool disable) {
    if (disable) {
        if (!m_sleep.hold())
            return false;
    } else {
        m_sleep.release();
    }
    m_sleepHeld = disable;
    const std::optional<bool> held = m_sleep.isHeld();
    return held && *held == disable;
}

QString BatteryHelperService::helperVersion() {
    return QString::fromLatin1(BatteryHelperInfo::version);
}

void BatteryHelperService::restore() {
    stopEnforcing();
    m_sleep.release();
    m_sleepHeld = false;
}

bool BatteryHelperService::restoreLeftOver(ChargeController& charge, ChargeHoldNote& note) {
    return !note.exists() || giveBackCharging(charge, note);
}

// A battery that refuses later is not held either; the timer stays until the next request and does
// nothing meanwhile.
void BatteryHelperService::monitorTick() {
    if (!m_enforcing || enforceTick())
        return;
    m_enforcing = false;
    giveBackCharging();
    if (m_refused)
        m_refused();
}

bool BatteryHelperService::enforceTick() {
    if (m_charge.path() != ChargeController::Path::policy)
        return true;
    const std::optional<int> level = m_charge.chargePercent();
    const int temperature = m_charge.temperatureC().value_or(0);

    // The pause first, so that a discharge ends straight in a pause.
    if (m_heatLimitC >= 1 && temperature >= m_heatLimitC)
        return setPaused(true) && m_charge.write(ChargeKey::forceDischarge, 0);
    // An unknown level never starts a discharge; for the limit it counts as full, which only pauses.
    if (m_dischargeTo >= 1 && level && *level > m_dischargeTo)
        return m_charge.write(ChargeKey::forceDischarge, 1);
    if (!m_charge.write(ChargeKey::forceDischarge, 0))
        return false;
    const int known = level.value_or(100);
    if (m_limit > 99)
        return setPaused(false);
    if (known >= m_limit)
        return setPaused(true);
    if (known <= m_limit - m_sailingBand)
        return setPaused(false);
    return true;
}

// Either key pauses charging, as either allows it again when giving back.
bool BatteryHelperService::setPaused(bool paused) {
    const int value = paused ? 2 : 0;
    const bool pause = m_charge.write(ChargeKey::pauseCharging, value);
    const bool mirror = m_charge.write(ChargeKey::pauseChargingMirror, value);
    return pause || mirror;
}

bool BatteryHelperService::giveBackCharging(ChargeController& charge, ChargeHoldNote& note) {
    charge.lookForBattery();
    const bool given = charge.path() == ChargeController::Path::threshold
                           ? charge.write(ChargeKey::chargeLimit, 100)
                           : restoreCharging(charge);
    return given && note.remove();
}

// True only when the discharge is off and charging is allowed again by at least one of its keys. The
// pause goes first: while the discharge is still on, the battery keeps discharging, so it goes
// straight to normal charging without pausing on the way.
bool BatteryHelperService::restoreCharging(ChargeController& charge) {
    const bool pause = charge.write(ChargeKey::pauseCharging, 0);
    const bool mirror = charge.write(ChargeKey::pauseChargingMirror, 0);
    const bool discharge = charge.write(ChargeKey::forceDischarge, 0);
    return discharge && (pause || mirror);
}
