/*
 * Wraps a single hold from PowerAssertions: acquire keeps the id that create returns, and release
 * or the destructor gives that id back.
 */
#include "tools/sessions/PowerAssertion.h"

#include "platform/power/PowerAssertions.h"

PowerAssertion::PowerAssertion(PowerAssertions& assertions)
    : m_assertions(assertions) {}

PowerAssertion::~PowerAssertion() {
    release();
}

void PowerAssertion::acquire(bool preventDisplay, const QString& name) {
    if (m_isHeld) {
        if (m_heldPreventsDisplay == preventDisplay)
            return;
        release();
    }
    const quint32 id = m_assertions.create(preventDisplay, name);
    // An id of 0 means refused; the hold stays released, so a later acquire tries again.
    if (id == 0)
        return;
    m_assertionID = id;
    m_isHeld = true;
    m_heldPreventsDisplay = preventDisplay;
}

void PowerAssertion::release() {
    if (!m_isHeld)
        return;
    m_assertions.release(m_assertionID);
    m_assertionID = 0;
    m_isHeld = false;
}
