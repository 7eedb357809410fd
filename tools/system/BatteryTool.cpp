#include "tools/system/BatteryTool.h"

#include "core/UserDefaults.h"
#include "platform/power/AcPower.h"
#include "platform/power/ResumeNotifier.h"
#include "ui/Theme.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

const QString kLimitEnabled = QStringLiteral("bat.limitEnabled");
const QString kChargeLimit = QStringLiteral("bat.chargeLimit");
const QString kDischarge = QStringLiteral("bat.discharge");
const QString kDischargeTarget = QStringLiteral("bat.dischargeTarget");
const QString kHeat = QStringLiteral("bat.heat");
const QString kHeatLimit = QStringLiteral("bat.heatLimit");
const QString kSailing = QStringLiteral("bat.sailing");
// How often the configuration is sent again while no helper takes it after the one in use ended. The
// bus answers at once when it cannot start one; its list of the names it can start may be stale.
constexpr std::chrono::seconds kRetryInterval{5};
// A refusal may never change (an inactive or remote session, an administrator's rule): each try
// waits twice as long as the last, up to this, so that the root helper the try starts ends between
// tries.
constexpr std::chrono::seconds kLongestRefusalPause{300};

// Clamped into the setting's range, so its whole value is always defined.
double readSetting(const UserDefaults& defaults, const QString& key, double fallback,
                   BatteryTool::Range range) {
    return defaultsDoubleIn(defaults, key, fallback, range.lo, range.hi);
}

QString whole(double value) {
    return QString::number(wholeValue(value));
}

} // namespace

qint64 wholeValue(double value) {
    return static_cast<qint64>(std::trunc(value));
}

BatteryTool::BatteryTool(const AppPorts& ports, QObject* parent)
    : QuinbleTool(ToolID::battery, parent)
    , m_ports(ports)
    , m_limitEnabled(defaultsBool(ports.defaults, kLimitEnabled, false))
    , m_chargeLimit(readSetting(ports.defaults, kChargeLimit, 80, kLimitRange))
    , m_dischargeEnabled(defaultsBool(ports.defaults, kDischarge, false))
    , m_dischargeTarget(readSetting(ports.defaults, kDischargeTarget, 50, kDischargeRange))
    , m_heatProtect(defaultsBool(ports.defaults, kHeat, false))
    , m_heatLimit(readSetting(ports.defaults, kHeatLimit, 35, kHeatRange))
    , m_sailingBand(readSetting(ports.defaults, kSailing, 5, kBandRange)) {
    refresh();
    QPointer<BatteryTool> self(this);
    ports.resume.setWakeHandler([self] {
        if (self)
            self->woke();
    });
    // The helper client learns its status in the background: the restore follows its answer. Queued,
    // so an answer learned inside a send does not send the same configuration twice.
    connect(&ports.batteryHelper, &BatteryHelper::statusChanged, this, &BatteryTool::restoreWhenEnabled,
            Qt::QueuedConnection);
    connect(&ports.batteryHelper, &BatteryHelper::configurationLost, this, &BatteryTool::helperLost);
    connect(&ports.batteryHelper, &BatteryHelper::chargeChanged, this, &BatteryTool::chargeChanged);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &BatteryTool::retry);
    // The initialiser itself sends nothing; the restore waits for the event loop.
    QTimer::singleShot(0, this, &BatteryTool::restoreWhenEnabled);
}

void BatteryTool::storeSwitch(const QString& key, bool on, bool& field) {
    if (on && !m_hasBattery) {
        emit changed(); // the switch that was flipped is drawn off again
        return;
    }
    storeBool(key, on, field);
}

void BatteryTool::storeBool(const QString& key, bool value, bool& field) {
    const bool changed = value != field;
    field = value;
    followLimit();
    m_ports.defaults.setBool(key, value);
    if (changed)
        emit this->changed();
    applyToHelper();
}

void BatteryTool::storeDouble(const QString& key, double value, double& field) {
    const bool changed = value != field;
    field = value;
    followLimit();
    m_ports.defaults.setDouble(key, value);
    if (changed)
        emit this->changed();
    applyToHelper();
}

void BatteryTool::setLimitEnabled(bool on) {
    storeSwitch(kLimitEnabled, on, m_limitEnabled);
}

void BatteryTool::setChargeLimit(double percent) {
    storeDouble(kChargeLimit, percent, m_chargeLimit);
}

void BatteryTool::setDischargeEnabled(bool on) {
    storeSwitch(kDischarge, on, m_dischargeEnabled);
}

void BatteryTool::setDischargeTarget(double percent) {
    storeDouble(kDischargeTarget, percent, m_dischargeTarget);
}

void BatteryTool::setHeatProtect(bool on) {
    storeSwitch(kHeat, on, m_heatProtect);
}

void BatteryTool::setHeatLimit(double celsius) {
    storeDouble(kHeatLimit, celsius, m_heatLimit);
}

void BatteryTool::setSailingBand(double points) {
    storeDouble(kSailing, points, m_sailingBand);
}

void BatteryTool::applyToHelper() {
    if (!m_hasBattery)
        return;
    BatteryHelper& helper = m_ports.batteryHelper;
    if (!optionsOn()) {
        helper.clearAll();
        return;
    }
    helper.apply(m_limitEnabled ? wholeValue(m_chargeLimit) : 100,
                 m_dischargeEnabled ? wholeValue(m_dischargeTarget) : 0,
                 m_heatProtect ? wholeValue(m_heatLimit) : 0, wholeValue(m_sailingBand));
    if (helper.status() == BatteryHelper::Status::enabled)
        m_restorePending = false;
}

void BatteryTool::restoreWhenEnabled() {
    BatteryHelper& helper = m_ports.batteryHelper;
    if (helper.status() != BatteryHelper::Status::enabled)
        return;
    // Once a launch, with nothing to hold: a turn-off an earlier launch never got through is done now.
    if (std::exchange(m_leftoverUnasked, false) && m_hasBattery && !optionsOn())
        helper.releaseLeftover();
    if ((m_restorePending || m_helperLost) && optionsOn())
        applyToHelper();
}

void BatteryTool::woke() {
    m_restorePending = true;
    if (!optionsOn())
        return;
    if (m_ports.batteryHelper.status() == BatteryHelper::Status::enabled)
        applyToHelper();
    else
        m_ports.batteryHelper.refreshStatus(); // its answer restores
}

// Stopping the helper gave back normal charging; a send starts a new helper where the bus can.
void BatteryTool::helperLost() {
    m_helperLost = true;
    woke();
    updateRetry();
}

void BatteryTool::chargeChanged() {
    if (m_ports.batteryHelper.charge() == BatteryHelper::Charge::applied)
        m_helperLost = false;
    updateRetry();
    emit changed();
}

void BatteryTool::updateRetry() {
    const BatteryHelper& helper = m_ports.batteryHelper;
    const bool refused = helper.charge() == BatteryHelper::Charge::notApplied &&
                         (helper.failure() == BatteryHelper::Failure::notAuthorised ||
                          helper.failure() == BatteryHelper::Failure::unanswered);
    if (m_helperLost && optionsOn()) {
        if (!m_retry.isActive())
            m_retry.start(kRetryInterval);
    } else if (refused && m_hasBattery) {
        if (!m_retry.isActive()) {
            m_retry.start(m_refusalPause);
            m_refusalPause = std::min(m_refusalPause * 2, kLongestRefusalPause);
        }
    } else {
        m_retry.stop();
        // A try on its way keeps the pause it has grown to.
        if (helper.charge() != BatteryHelper::Charge::sent)
            m_refusalPause = kRetryInterval;
    }
}

void BatteryTool::retry() {
    // One request at a time: an unanswered one may take as long as polkit is given.
    if (m_ports.batteryHelper.charge() != BatteryHelper::Charge::sent)
        applyToHelper();
}

// As the helper decides, whether plugged in or not: paused at the limit, charging again at the limit
// minus the band, and in between as it was.
void BatteryTool::followLimit() {
    const qint64 limit = wholeValue(m_chargeLimit);
    if (!m_limitEnabled || limit > 99)
        m_heldAtLimit = false;
    else if (m_currentLevel >= limit)
        m_heldAtLimit = true;
    else if (m_currentLevel <= limit - wholeValue(m_sailingBand))
        m_heldAtLimit = false;
}

BatteryHelper::Failure BatteryTool::failure() const {
    return m_ports.batteryHelper.failure();
}

BatteryTool::Enforcement BatteryTool::enforcement() const {
    if (!m_hasBattery)
        return Enforcement::inForce;
    if (!optionsOn())
        return m_ports.batteryHelper.charge() == BatteryHelper::Charge::none ? Enforcement::inForce
                                                                             : Enforcement::stillHeld;
    switch (m_ports.batteryHelper.charge()) {
    case BatteryHelper::Charge::applied:
        return Enforcement::inForce;
    case BatteryHelper::Charge::replaced:
        return Enforcement::replaced;
    case BatteryHelper::Charge::none:
    case BatteryHelper::Charge::sent:
    case BatteryHelper::Charge::notApplied:
        break;
    }
    return Enforcement::notApplied;
}

void BatteryTool::refresh() {
    const std::optional<SystemBatteryReading> reading = m_ports.systemBattery.read();
    bool changed = m_hasBattery != reading.has_value();
    m_hasBattery = reading.has_value();
    if (reading) {
        if (reading->level && *reading->level != m_currentLevel) {
            m_currentLevel = *reading->level;
            changed = true;
        }
        const bool charging = m_ports.acPower.connected();
        changed = changed || charging != m_isCharging;
        m_isCharging = charging;
        followLimit();
    }
    if (changed)
        emit this->changed();
    if (reading)
        readHealth();
}

void BatteryTool::readHealth() {
    const std::optional<SystemBatteryReading> reading = m_ports.systemBattery.read();
    if (!reading)
        return;
    m_health = reading->health;
    emit changed();
}

// Without a battery nothing is switched on, whatever is stored.
bool BatteryTool::optionsOn() const {
    return m_hasBattery && (m_limitEnabled || m_dischargeEnabled || m_heatProtect);
}

// Counted as active only while the helper holds what the options ask for.
bool BatteryTool::isActive() const {
    return optionsOn() && enforcement() == Enforcement::inForce;
}

QString BatteryTool::status() const {
    if (!m_hasBattery)
        return QStringLiteral("No battery");
    if (enforcement() != Enforcement::inForce)
        return QStringLiteral("Not applied");
    if (m_dischargeEnabled)
        return QStringLiteral("Discharging to ") + whole(m_dischargeTarget) + '%';
    if (m_limitEnabled)
        return QStringLiteral("Charging to ") + whole(m_chargeLimit) + '%';
    if (m_heatProtect)
        return QStringLiteral("Heat protection on · ") + QString::number(m_currentLevel) + '%';
    return QStringLiteral("No limit · ") + QString::number(m_currentLevel) + '%';
}

QColor BatteryTool::statusColor() const {
    if (enforcement() != Enforcement::inForce)
        return Theme::orangeSoft;
    return isActive() ? Theme::greenSoft : Theme::textMuted;
}

ToolAccessory BatteryTool::accessory() const {
    // Without a battery there is no level to show beside "No battery".
    if (!m_hasBattery)
        return ToolAccessory::chevron();
    return ToolAccessory::value(QString::number(m_currentLevel) + '%');
}

void BatteryTool::setActive(bool on) {
    if (on)
        return;
    setLimitEnabled(false);
    setDischargeEnabled(false);
    setHeatProtect(false);
}
