/*
 * Takes the keyboard for a cleaning lock and gives it back. activate() checks trust, starts the
 * blocker, then sets the end date, the ticker and the overlay; deactivate() undoes all of that and
 * is the single way out of a lock. The blocker's callbacks are queued back to the tool, where they
 * raise the count or end the lock, and onTick() ends it when time is up or the overlay is lost.
 * The two settings are read from the defaults once, in the constructor, and written back by their
 * setters.
 */
#include "tools/input-audio/CleanModeTool.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "tools/input-audio/CleanModeOverlayController.h"

#include <QMetaObject>

#include <cmath>

namespace {

constexpr auto kAutoUnlockKey = "cm.autoUnlock";
constexpr auto kUnlockKey = "cm.unlock";
// Also bounds the lateness: a lock ends on the first tick at or after its end date, so up to about
// half a second late.
constexpr std::chrono::milliseconds kTickPeriod{500};

} // namespace

QList<CleanModeTool::AutoUnlock> CleanModeTool::allAutoUnlocks() {
    return {AutoUnlock::s30, AutoUnlock::m1,  AutoUnlock::m3,
            AutoUnlock::m5,  AutoUnlock::m10, AutoUnlock::manual};
}

QList<CleanModeTool::UnlockMethod> CleanModeTool::allUnlockMethods() {
    return {UnlockMethod::escTriple, UnlockMethod::button, UnlockMethod::touchID};
}

// These strings are what the defaults store, so renaming one makes a saved choice unreadable and
// the constructor falls back to its default.
QString CleanModeTool::rawValue(AutoUnlock value) {
    switch (value) {
    case AutoUnlock::s30:
        return QStringLiteral("s30");
    case AutoUnlock::m1:
        return QStringLiteral("m1");
    case AutoUnlock::m3:
        return QStringLiteral("m3");
    case AutoUnlock::m5:
        return QStringLiteral("m5");
    case AutoUnlock::m10:
        return QStringLiteral("m10");
    case AutoUnlock::manual:
        return QStringLiteral("manual");
    }
    Q_UNREACHABLE();
}

QString CleanModeTool::rawValue(UnlockMethod value) {
    switch (value) {
    case UnlockMethod::escTriple:
        return QStringLiteral("escTriple");
    case UnlockMethod::button:
        return QStringLiteral("button");
    case UnlockMethod::touchID:
        return QStringLiteral("touchID");
    }
    Q_UNREACHABLE();
}

// Searches allAutoUnlocks() through rawValue(), so a value left out of that list could be saved
// but not read back.
std::optional<CleanModeTool::AutoUnlock> CleanModeTool::autoUnlockFromRaw(const QString& raw) {
    for (AutoUnlock value : allAutoUnlocks()) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

std::optional<CleanModeTool::UnlockMethod> CleanModeTool::unlockMethodFromRaw(const QString& raw) {
    for (UnlockMethod value : allUnlockMethods()) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

std::optional<int> CleanModeTool::lockSeconds(AutoUnlock value) {
    switch (value) {
    case AutoUnlock::s30:
        return 30;
    case AutoUnlock::m1:
        return 60;
    case AutoUnlock::m3:
        return 180;
    case AutoUnlock::m5:
        return 300;
    case AutoUnlock::m10:
        return 600;
    case AutoUnlock::manual:
        // No value rather than 0, which would give an end date of now and end the lock at the
        // first tick.
        return std::nullopt;
    }
    Q_UNREACHABLE();
}

CleanModeTool::CleanModeTool(AccessibilityTrust& trust, KeyboardGrab& keyboard, SessionClock& clock,
                             UserDefaults& defaults, QObject* parent)
    : QuinbleTool(ToolID::cleanMode, parent)
    , m_trust(trust)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_blocker(keyboard, clock) {
    m_autoUnlock =
        autoUnlockFromRaw(defaults.string(kAutoUnlockKey).value_or(QString())).value_or(AutoUnlock::m1);
    m_unlockMethod = unlockMethodFromRaw(defaults.string(kUnlockKey).value_or(QString()))
                         .value_or(UnlockMethod::escTriple);
}

// A lock never outlives the tool: the keyboard is given back.
CleanModeTool::~CleanModeTool() {
    deactivate();
}

void CleanModeTool::setAutoUnlock(AutoUnlock value) {
    // Compared before the assignment makes them equal; the local hides the signal's name, hence
    // this->changed() below.
    const bool changed = value != m_autoUnlock;
    m_autoUnlock = value;
    m_defaults.setString(kAutoUnlockKey, rawValue(value));
    if (changed)
        emit this->changed();
}

void CleanModeTool::setUnlockMethod(UnlockMethod value) {
    const bool changed = value != m_unlockMethod;
    m_unlockMethod = value;
    m_defaults.setString(kUnlockKey, rawValue(value));
    m_blocker.escUnlockEnabled = value == UnlockMethod::escTriple;
    if (changed)
        emit this->changed();
}

void CleanModeTool::setNeedsPermission(bool value) {
    if (value == m_needsPermission)
        return;
    m_needsPermission = value;
    emit changed();
}

bool CleanModeTool::activate() {
    if (m_isActive)
        return true;
    if (!m_trust.isTrusted()) {
        setNeedsPermission(true);
        m_trust.requestTrust();
        return false;
    }
    // The constructor loads the method without telling the blocker, so it is passed on here before
    // the first key can arrive.
    m_blocker.escUnlockEnabled = m_unlockMethod == UnlockMethod::escTriple;
    // The blocker calls back from inside its event handling; the work runs on a later turn, and not
    // at all once the tool is gone.
    m_blocker.onKeyBlocked = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                ++m_blockedCount;
                emit changed();
            },
            Qt::QueuedConnection);
    };
    m_blocker.onUnlockSequence = [this] {
        QMetaObject::invokeMethod(
            this, [this] { deactivate(); }, Qt::QueuedConnection);
    };
    if (!m_blocker.start()) {
        setNeedsPermission(true);
        return false;
    }
    // Reset only once the keyboard is held, so the last lock's count stays readable until a new
    // one begins.
    m_blockedCount = 0;
    m_needsPermission = false;
    m_isActive = true;
    const std::optional<int> seconds = lockSeconds(m_autoUnlock);
    // With m3, a lock taken at 12:00:00 ends at 12:03:00; manual leaves no end date.
    m_endDate = seconds ? std::optional(m_clock.now().addSecs(*seconds)) : std::nullopt;
    m_ticker = m_clock.repeat(kTickPeriod, [this] { onTick(); });
    m_overlay = std::make_unique<CleanModeOverlayController>(*this);
    emit changed();
    m_overlay->show();
    return true;
}

void CleanModeTool::onTick() {
    ++m_tick;
    // countdownText() moves with the clock alone, so views need a signal on each tick.
    emit changed();
    if (m_endDate && m_clock.now() >= *m_endDate)
        return deactivate();
    // A lock the user cannot see would leave the keyboard dead with nothing to unlock it by.
    if (m_overlay && m_overlay->isLost()) {
        appLog(QStringLiteral("Clean Mode: the lock is not on screen where the user is, so the keyboard "
                              "was given back"));
        deactivate();
    }
}

void CleanModeTool::deactivate() {
    // Esc, timer and destructor may each ask; only the first call per lock does the work.
    if (!m_isActive)
        return;
    m_blocker.stop();
    m_ticker.reset();
    if (m_overlay)
        m_overlay->hide();
    m_overlay.reset();
    m_endDate.reset();
    m_isActive = false;
    emit changed();
}

std::optional<QString> CleanModeTool::countdownText() const {
    if (!m_endDate)
        return std::nullopt;
    // Clamped at 0 because the end date may have passed before the next tick, then rounded: 89.6 s
    // left gives 90 and reads 1:30.
    const double remaining = std::max(0.0, static_cast<double>(m_clock.now().msecsTo(*m_endDate)) / 1000.0);
    const long rounded = std::lround(remaining);
    return QStringLiteral("Auto-unlocks in ") + QString::asprintf("%ld:%02ld", rounded / 60, rounded % 60);
}

// Where a tap cannot lock, the row says why instead of offering it.
QString CleanModeTool::status() const {
    // The order decides: activate() sets m_needsPermission for missing trust as well as for a
    // refused grab, so trust is asked first to tell the two apart.
    if (m_isActive)
        return QStringLiteral("Keyboard locked");
    if (!m_trust.isTrusted())
        return QStringLiteral("Needs an X11 session");
    if (m_needsPermission)
        return QStringLiteral("Keyboard held by another program");
    return QStringLiteral("Tap to lock keyboard");
}
