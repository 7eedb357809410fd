#pragma once

#include "platform/keyboard/KeyboardGrab.h"

#include <QList>

#include <functional>

class SessionClock;

// Swallows every key event while it runs, reports each swallowed key-down, and reports three Esc
// presses within two seconds as the unlock sequence. The mouse is left alone.
class KeyboardBlocker {
public:
    static constexpr quint32 escKeyCode = 53;
    static constexpr double unlockWindowSeconds = 2.0;
    static constexpr int pressesNeeded = 3;

    KeyboardBlocker(KeyboardGrab& grab, SessionClock& clock);
    ~KeyboardBlocker();
    KeyboardBlocker(const KeyboardBlocker&) = delete;
    KeyboardBlocker& operator=(const KeyboardBlocker&) = delete;

    // True when the keyboard is held (already or now), false when the system refused it.
    bool start();
    // Gives the keyboard back; safe while stopped.
    void stop();
    bool isRunning() const { return m_running; }

    // One event from the grab. The grab has deleted it already; key-ups and modifier changes count
    // for nothing.
    void handle(const KeyboardGrab::Event& event);
    // One Esc key-down at the clock's current time; completes the sequence when due.
    void registerEscPress();

    // Absolute times (seconds) of the recent Esc key-downs, oldest first.
    const QList<double>& escTimestamps() const { return m_escTimestamps; }

    std::function<void()> onKeyBlocked;
    std::function<void()> onUnlockSequence;
    bool escUnlockEnabled = true;

private:
    KeyboardGrab& m_grab;
    SessionClock& m_clock;
    bool m_running = false;
    QList<double> m_escTimestamps;
};
