/*
 * Holds the keyboard grab and passes its key-downs to handle(), which reports each one and lets
 * Esc feed the timed unlock sequence.
 */
#include "tools/input-audio/KeyboardBlocker.h"

#include "platform/clock/SessionClock.h"

KeyboardBlocker::KeyboardBlocker(KeyboardGrab& grab, SessionClock& clock)
    : m_grab(grab)
    , m_clock(clock) {}

KeyboardBlocker::~KeyboardBlocker() {
    stop();
}

bool KeyboardBlocker::start() {
    if (m_running)
        return true;
    m_running = m_grab.grab([this](const KeyboardGrab::Event& event) { handle(event); });
    return m_running;
}

void KeyboardBlocker::stop() {
    if (m_running)
        m_grab.release();
    m_running = false;
    // Otherwise Esc presses from this run could count towards the unlock of the next.
    m_escTimestamps.clear();
}

void KeyboardBlocker::handle(const KeyboardGrab::Event& event) {
    if (event.type != KeyboardGrab::EventType::keyDown)
        return;
    // Auto-repeats are key-downs like any other: they count, and Esc repeats take part in the sequence.
    if (onKeyBlocked)
        onKeyBlocked();
    if (escUnlockEnabled && event.keyCode == escKeyCode)
        registerEscPress();
}

void KeyboardBlocker::registerEscPress() {
    const double now = static_cast<double>(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
    // Presses at 0, 1 and 2.0 s unlock, since exactly two seconds still counts; with the third at
    // 2.1 s the first is dropped and two remain.
    m_escTimestamps.removeIf([now](double t) { return now - t > unlockWindowSeconds; });
    m_escTimestamps.append(now);
    if (m_escTimestamps.size() >= pressesNeeded) {
        // Emptied before the callback, so a fourth press starts a new sequence.
        m_escTimestamps.clear();
        if (onUnlockSequence)
            onUnlockSequence();
    }
}
