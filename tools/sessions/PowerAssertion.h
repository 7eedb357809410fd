#pragma once

#include <QString>
#include <QtGlobal>

class PowerAssertions;

// At most one power hold of the keep awake tool; a held one is released when this is destroyed.
class PowerAssertion {
public:
    explicit PowerAssertion(PowerAssertions& assertions);
    ~PowerAssertion();
    PowerAssertion(const PowerAssertion&) = delete;
    PowerAssertion& operator=(const PowerAssertion&) = delete;

    quint32 assertionID() const { return m_assertionID; }
    bool isHeld() const { return m_isHeld; }
    bool heldPreventsDisplay() const { return m_heldPreventsDisplay; }

    // Keeps a held assertion of the same kind; replaces one of the other kind. A refused hold leaves
    // nothing held.
    void acquire(bool preventDisplay, const QString& name);
    void release();

private:
    PowerAssertions& m_assertions;
    quint32 m_assertionID = 0;
    bool m_isHeld = false;
    bool m_heldPreventsDisplay = false;
};
