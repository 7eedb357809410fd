#pragma once

#include "app/QuinbleTool.h"
#include "platform/clock/SessionClock.h"
#include "tools/input-audio/KeyboardBlocker.h"

#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>

class AccessibilityTrust;
class CleanModeOverlayController;
class KeyboardGrab;
class UserDefaults;

// Locks the keyboard for cleaning: every key is swallowed while an overlay covers every screen and
// counts them; the lock ends by the overlay's button, by three Esc presses, or by a timer.
class CleanModeTool : public QuinbleTool {
    Q_OBJECT
public:
    enum class AutoUnlock { s30, m1, m3, m5, m10, manual };
    enum class UnlockMethod { escTriple, button, touchID };

    static QList<AutoUnlock> allAutoUnlocks();
    static QList<UnlockMethod> allUnlockMethods();
    static QString rawValue(AutoUnlock value);
    static QString rawValue(UnlockMethod value);
    static std::optional<AutoUnlock> autoUnlockFromRaw(const QString& raw);
    static std::optional<UnlockMethod> unlockMethodFromRaw(const QString& raw);
    // Seconds until a lock ends by itself; none for manual.
    static std::optional<int> lockSeconds(AutoUnlock value);

    CleanModeTool(AccessibilityTrust& trust, KeyboardGrab& keyboard, SessionClock& clock,
                  UserDefaults& defaults, QObject* parent = nullptr);
    ~CleanModeTool() override;

    AutoUnlock autoUnlock() const { return m_autoUnlock; }
    // Every assignment stores "cm.autoUnlock"; observers hear only of a change.
    void setAutoUnlock(AutoUnlock value);
    UnlockMethod unlockMethod() const { return m_unlockMethod; }
    // Every assignment stores "cm.unlock" and switches the Esc rule at once, also during a lock.
    void setUnlockMethod(UnlockMethod value);
    bool needsPermission() const { return m_needsPermission; }
    void setNeedsPermission(bool value);

    bool isActive() const override { return m_isActive; }
    int blockedCount() const { return m_blockedCount; }
    std::optional<QDateTime> endDate() const { return m_endDate; }
    qint64 tick() const { return m_tick; }
    CleanModeOverlayController* overlay() const { return m_overlay.get(); }
    const KeyboardBlocker& blocker() const { return m_blocker; }
    AccessibilityTrust& trust() const { return m_trust; }

    // True when the keyboard is locked, now or already.
    bool activate();
    void deactivate();
    // "Auto-unlocks in m:ss", or none without an end date.
    std::optional<QString> countdownText() const;

    QString status() const override;

private:
    void onTick();

    AccessibilityTrust& m_trust;
    SessionClock& m_clock;
    UserDefaults& m_defaults;
    AutoUnlock m_autoUnlock = AutoUnlock::m1;
    UnlockMethod m_unlockMethod = UnlockMethod::escTriple;
    bool m_isActive = false;
    int m_blockedCount = 0;
    std::optional<QDateTime> m_endDate;
    bool m_needsPermission = false;
    qint64 m_tick = 0;
    KeyboardBlocker m_blocker;
    std::unique_ptr<CleanModeOverlayController> m_overlay;
    std::unique_ptr<SessionClock::Timer> m_ticker;
};
