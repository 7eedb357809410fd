#pragma once

#include <QString>
#include <QtGlobal>

// Holds that keep the computer from idle-sleeping on the user's behalf. Each hold has a nonzero
// identifier from creation until it is released.
class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;

    // A new hold that keeps the display awake as well, or only the system; 0 when it was refused.
    virtual quint32 create(bool preventDisplaySleep, const QString& name) = 0;
    virtual void release(quint32 id) = 0;
};
