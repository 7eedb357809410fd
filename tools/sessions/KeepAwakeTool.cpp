/*
 * Decides when the computer is kept awake and holds or releases the power assertion to match.
 * Setters change a field, signal changed and save the value; update() then combines the manual
 * session with the power and app triggers into one wish and acts on it. A one-second ticker drives
 * the countdown and ends timed sessions, while a five-second poller re-checks triggers and retries
 * what failed. Closed-lid mode runs beside this through the battery helper, whose replies come by
 * callback. The constructor only loads settings: restoreOnLaunch() resumes a saved session and
 * starts the polling.
 */
#include "tools/sessions/KeepAwakeTool.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/apps/ApplicationDirectory.h"
#include "platform/apps/ApplicationPicker.h"
#include "platform/apps/RunningApplications.h"
#include "platform/battery-helper/BatteryHelper.h"
#include "platform/power/AcPower.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

const QString kAssertionName = QStringLiteral("Quinble — Keep Awake");
constexpr std::chrono::seconds kTickerPeriod{1};
constexpr std::chrono::seconds kPollPeriod{5};

// Settings are stored under these keys, so renaming one makes the saved value unreachable and the
// default returns.
const QString kKeepDisplay = QStringLiteral("ka.keepDisplay");
const QString kActivateOnLaunch = QStringLiteral("ka.activateOnLaunch");
const QString kDuration = QStringLiteral("ka.duration");
const QString kTrigPower = QStringLiteral("ka.trigPower");
const QString kTrigApp = QStringLiteral("ka.trigApp");
const QString kAppName = QStringLiteral("ka.appName");
const QString kAppBundle = QStringLiteral("ka.appBundle");
const QString kClamshell = QStringLiteral("ka.clamshell");
const QString kManualOn = QStringLiteral("ka.manualOn");
const QString kEndDate = QStringLiteral("ka.endDate");

// The saved end date counts seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

double secondsSinceReference(const QDateTime& date) {
    return static_cast<double>(kReferenceDate.msecsTo(date)) / 1000.0;
}

// Rounds to the nearest millisecond, since a double may hold a value slightly below the one saved;
// 1.5 gives 1500 ms after the reference.
QDateTime dateFromReference(double seconds) {
    return kReferenceDate.addMSecs(std::llround(seconds * 1000.0));
}

// The indefinite duration has no length and counts as 0, so the result is the 18000 seconds of h5.
double longestSessionSeconds() {
    int longest = 0;
    for (KeepAwakeDuration duration : allKeepAwakeDurations())
        longest = std::max(longest, durationSeconds(duration).value_or(0));
    return longest;
}

} // namespace

// Members are initialised in the order the class declares them, so m_defaults and m_acPower must
// be declared before the fields that read them here. A missing or unknown saved duration becomes
// indefinite.
KeepAwakeTool::KeepAwakeTool(const AppPorts& ports, QObject* parent)
    : QuinbleTool(ToolID::keepAwake, parent)
    , m_defaults(ports.defaults)
    , m_acPower(ports.acPower)
    , m_applications(ports.applications)
    , m_processes(ports.processes)
    , m_picker(ports.applicationPicker)
    , m_clock(ports.clock)
    , m_helper(ports.batteryHelper)
    , m_keepDisplayAwake(defaultsBool(m_defaults, kKeepDisplay, true))
    , m_activateOnLaunch(defaultsBool(m_defaults, kActivateOnLaunch, false))
    , m_selectedDuration(keepAwakeDurationFromRaw(m_defaults.string(kDuration).value_or(QString()))
                             .value_or(Duration::indefinite))
    , m_triggerWhileOnPower(defaultsBool(m_defaults, kTrigPower, false))
    , m_triggerWhileAppRunning(defaultsBool(m_defaults, kTrigApp, false))
    , m_triggerAppName(m_defaults.string(kAppName).value_or(QString()))
    , m_triggerAppBundleID(m_defaults.string(kAppBundle).value_or(QString()))
    , m_clamshellMode(defaultsBool(m_defaults, kClamshell, false))
    , m_isOnACPower(m_acPower.connected())
    , m_assertion(ports.powerAssertions) {}

KeepAwakeTool::~KeepAwakeTool() = default;

// The identity type keeps the value out of template deduction: T comes from the field alone, so
// std::nullopt can be passed for an optional. Equal values send no signal, which lets update() run
// on every poll without needless refreshes.
template <typename T> void KeepAwakeTool::assign(T& field, std::type_identity_t<T> value) {
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void KeepAwakeTool::setKeepDisplayAwake(bool on) {
    assign(m_keepDisplayAwake, on);
    m_defaults.setBool(kKeepDisplay, on);
    // An existing hold has to be acquired again with the new display flag; without one, the next
    // acquire reads the flag anyway.
    if (m_isActive)
        update();
}

void KeepAwakeTool::setActivateOnLaunch(bool on) {
    assign(m_activateOnLaunch, on);
    m_defaults.setBool(kActivateOnLaunch, on);
}

// Does not touch a running session: its end date changes only when start() is called.
void KeepAwakeTool::setSelectedDuration(Duration duration) {
    assign(m_selectedDuration, duration);
    m_defaults.setString(kDuration, rawValue(duration));
}

void KeepAwakeTool::setTriggerWhileOnPower(bool on) {
    assign(m_triggerWhileOnPower, on);
    m_defaults.setBool(kTrigPower, on);
    update();
}

void KeepAwakeTool::setTriggerWhileAppRunning(bool on) {
    assign(m_triggerWhileAppRunning, on);
    m_defaults.setBool(kTrigApp, on);
    update();
}

void KeepAwakeTool::setTriggerAppName(const QString& name) {
    assign(m_triggerAppName, name);
    m_defaults.setString(kAppName, name);
}

void KeepAwakeTool::setTriggerAppBundleID(const QString& id) {
    assign(m_triggerAppBundleID, id);
    m_defaults.setString(kAppBundle, id);
}

void KeepAwakeTool::setClamshellMode(bool on) {
    assign(m_clamshellMode, on);
    m_defaults.setBool(kClamshell, on);
    applyClamshell();
}

QString KeepAwakeTool::status() const {
    if (!m_isActive)
        return QStringLiteral("Off");
    if (!m_endDate)
        return m_manualOn ? QStringLiteral("On · indefinite") : QStringLiteral("On · trigger active");
    // Clamped at zero because the end may pass shortly before the tick that notices it.
    const double remaining = std::max(0.0, static_cast<double>(m_clock.now().msecsTo(*m_endDate)) / 1000.0);
    return QStringLiteral("On · ") + formatRemaining(remaining) + QStringLiteral(" left");
}

void KeepAwakeTool::setActive(bool on) {
    if (on)
        start();
    else
        stop();
}

// Begins a session or restarts the running one at full length: h1 started at 10:00 ends at 11:00.
// The new end must be set before update(), which would otherwise end the session on an old date
// that has passed.
void KeepAwakeTool::start() {
    assign(m_manualOn, true);
    const std::optional<int> length = durationSeconds(m_selectedDuration);
    assign(m_endDate, length ? std::optional<QDateTime>(m_clock.now().addSecs(*length)) : std::nullopt);
    startTicker();
    update();
    persistSession();
}

// Ends only the manual session. If a trigger still wants the computer awake, update() keeps the
// hold.
void KeepAwakeTool::stop() {
    assign(m_manualOn, false);
    assign(m_endDate, std::nullopt);
    update();
    persistSession();
}

void KeepAwakeTool::toggle() {
    // Asks for the manual session, not for m_isActive: while only a trigger holds, toggling starts
    // a manual session.
    if (m_manualOn)
        stop();
    else
        start();
}

void KeepAwakeTool::update() {
    assign(m_isOnACPower, m_acPower.connected());
    bool wanted = m_manualOn;
    if (m_endDate && m_clock.now() >= *m_endDate) {
        assign(m_manualOn, false);
        assign(m_endDate, std::nullopt);
        // The local copy was taken before the expiry check, so it has to be cleared as well. The
        // triggers below may still turn it on again.
        wanted = false;
    }
    if (m_triggerWhileOnPower)
        wanted = wanted || m_isOnACPower;
    if (m_triggerWhileAppRunning)
        wanted = wanted || isTriggerAppRunning();
    if (wanted)
        m_assertion.acquire(m_keepDisplayAwake, kAssertionName);
    else
        m_assertion.release();
    // Active means really held, not merely wanted. After a refused hold a manual session stays on
    // but inactive, which makes pollWanted() true, so the poller started next tries again.
    assign(m_isActive, wanted && m_assertion.isHeld());
    startPoller();
    if (!m_isActive)
        stopTimers();
    else if (!pollWanted())
        m_poller.reset(); // a retry poll has done its work
}

void KeepAwakeTool::persistSession() {
    m_defaults.setBool(kManualOn, m_manualOn);
    // Zero stands for no end date, and restoreOnLaunch() reads it back as an indefinite session.
    m_defaults.setDouble(kEndDate, m_endDate ? secondsSinceReference(*m_endDate) : 0.0);
}

void KeepAwakeTool::restoreOnLaunch() {
    assign(m_isOnACPower, m_acPower.connected());
    if (m_clamshellMode)
        applyClamshell();
    // A saved session goes before the launch option: both ways of resuming it return before
    // m_activateOnLaunch is looked at.
    if (defaultsBool(m_defaults, kManualOn, false)) {
        const double savedEnd = defaultsDouble(m_defaults, kEndDate, 0);
        if (savedEnd == 0) {
            assign(m_manualOn, true);
            assign(m_endDate, std::nullopt);
            startTicker();
            update();
            return;
        }
        const double now = secondsSinceReference(m_clock.now());
        if (std::isfinite(savedEnd) && savedEnd > now) {
            // No session lasts longer than the longest duration: a later end was edited or the clock
            // went back.
            assign(m_manualOn, true);
            // An end six hours ahead is cut to five hours from now.
            assign(m_endDate, dateFromReference(std::min(savedEnd, now + longestSessionSeconds())));
            startTicker();
            update();
            return;
        }
        // The saved session has ended or its end is not a finite number, so the record is
        // overwritten with the current state.
        persistSession();
    }
    if (m_activateOnLaunch)
        start();
    // Unless start() has just run, the triggers get their first check at the first poll, five
    // seconds from now.
    startPoller();
}

void KeepAwakeTool::chooseTriggerApp() {
    const QString path = m_picker.pickDesktopFile(m_applications.pickerFolder());
    // An empty path means nothing was picked, and the earlier choice stays.
    if (path.isEmpty())
        return;
    const std::optional<DesktopEntry> entry = m_applications.entryAt(path);
    setTriggerAppBundleID(entry ? entry->id : QString());
    // Without a desktop entry the name comes from the file: "editor.desktop" gives "editor".
    setTriggerAppName(entry ? entry->name : QFileInfo(path).fileName().remove(QStringLiteral(".desktop")));
    update();
}

QString KeepAwakeTool::clamshellSubtitle() const {
    switch (m_clamshellState) {
    case ClamshellState::off:
        return QStringLiteral("Closed-lid no-sleep");
    case ClamshellState::needsHelper:
        return m_helper.status() == BatteryHelper::Status::requiresApproval
                   ? QStringLiteral("Approve the helper when asked")
                   : QStringLiteral("Battery helper not installed");
    case ClamshellState::applying:
        return QStringLiteral("Applying system sleep setting");
    case ClamshellState::active:
        return m_isOnACPower ? QStringLiteral("AC power connected") : QStringLiteral("Battery power");
    case ClamshellState::failed:
        return QStringLiteral("Could not apply the system sleep setting");
    }
    Q_UNREACHABLE();
}

void KeepAwakeTool::applyClamshell() {
    assign(m_isOnACPower, m_acPower.connected());
    if (m_clamshellMode) {
        // Drops a pending restore, so that a late reply to it is ignored and the poll does not
        // enable sleep again.
        m_sleepRestorePending = false;
        startPoller();
        syncClamshell();
        return;
    }
    assign(m_clamshellState, ClamshellState::off);
    // Set before restoreSleep(), whose reply is ignored without the flag, and before stopTimers(),
    // which keeps the poller running while a restore is pending.
    m_sleepRestorePending = m_helper.status() == BatteryHelper::Status::enabled;
    if (m_sleepRestorePending)
        restoreSleep();
    stopTimers();
}

// Until the helper confirms, sleep may still be disabled system-wide: the poll asks again.
void KeepAwakeTool::restoreSleep() {
    // The reply may come after the tool is destroyed; the guarded pointer is null by then.
    QPointer<KeepAwakeTool> self(this);
    m_helper.setDisableSleep(false, [self](bool ok) {
        // A reply that comes after the mode was switched on again belongs to an abandoned request.
        if (!self || self->m_clamshellMode || !self->m_sleepRestorePending)
            return;
        // The flag stays set on failure, which is what makes onPoll() try again.
        if (!ok) {
            appLog(QStringLiteral("Could not restore system sleep; retrying"), "ERROR");
            return;
        }
        self->m_sleepRestorePending = false;
        if (!self->pollWanted())
            self->m_poller.reset();
    });
}

void KeepAwakeTool::syncClamshell() {
    assign(m_isOnACPower, m_acPower.connected());
    // Registering may enable the helper at once, so its status is read again below before giving
    // up.
    if (m_helper.status() != BatteryHelper::Status::enabled)
        m_helper.registerHelper();
    if (m_helper.status() != BatteryHelper::Status::enabled) {
        assign(m_clamshellState, ClamshellState::needsHelper);
        return;
    }
    // Each poll repeats the request, and a mode that already works must not flicker back to
    // applying every five seconds.
    if (m_clamshellState != ClamshellState::active)
        assign(m_clamshellState, ClamshellState::applying);
    QPointer<KeepAwakeTool> self(this);
    m_helper.setDisableSleep(true, [self](bool ok) {
        // A reply that comes after the mode was switched off belongs to an abandoned request.
        if (self && self->m_clamshellMode)
            self->assign(self->m_clamshellState, ok ? ClamshellState::active : ClamshellState::failed);
    });
}

void KeepAwakeTool::startTicker() {
    if (m_ticker)
        return;
    m_ticker = m_clock.repeat(kTickerPeriod, [this] { onTick(); });
}

void KeepAwakeTool::startPoller() {
    if (m_poller || !pollWanted())
        return;
    m_poller = m_clock.repeat(kPollPeriod, [this] { onPoll(); });
}

void KeepAwakeTool::stopTimers() {
    // The ticker outlives an inactive state while an end date is set: a session whose hold was
    // refused must still end on time.
    if (!m_endDate)
        m_ticker.reset();
    if (!pollWanted())
        m_poller.reset();
}

void KeepAwakeTool::onTick() {
    ++m_tick;
    // Signalled by hand because the remaining time is computed, not stored, so no assign() would
    // report it. At the end stop() is used, as it also saves that the session is over.
    emit changed();
    if (m_endDate && m_clock.now() >= *m_endDate)
        stop();
}

void KeepAwakeTool::onPoll() {
    update();
    // Asking again on each poll picks up a helper approved in the meantime and retries a failed
    // request.
    if (m_clamshellMode)
        syncClamshell();
    else if (m_sleepRestorePending && m_helper.status() == BatteryHelper::Status::enabled)
        restoreSleep();
}

bool KeepAwakeTool::isTriggerAppRunning() const {
    if (m_triggerAppBundleID.isEmpty())
        return false;
    const std::optional<DesktopEntry> entry = m_applications.find(m_triggerAppBundleID);
    // An app whose entry is no longer found counts as not running.
    return entry && isApplicationRunning(*entry, m_processes.processes());
}

bool KeepAwakeTool::anyTriggerOrClamshell() const {
    return m_triggerWhileOnPower || m_triggerWhileAppRunning || m_clamshellMode;
}

bool KeepAwakeTool::pollWanted() const {
    // A manual session whose hold was refused and a failed restore of sleep are retried by the poll.
    return anyTriggerOrClamshell() || (m_manualOn && !m_assertion.isHeld()) || m_sleepRestorePending;
}

// Rounds before choosing the unit, so 3599.6 reads "1h 0m" and not "59m". Smaller units are cut
// off: 5430 gives "1h 30m", 90 gives "1m", 45 gives "45s".
QString formatRemaining(double seconds) {
    const qint64 s = std::llround(seconds);
    if (s >= 3600)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
    if (s >= 60)
        return QStringLiteral("%1m").arg(s / 60);
    return QStringLiteral("%1s").arg(s);
}
