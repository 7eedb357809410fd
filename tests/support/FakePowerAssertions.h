#pragma once

#include "platform/power/PowerAssertions.h"

#include <QMap>

// Keeps holds in memory: identifier to whether the hold keeps the display awake. Refuses new holds
// while told to. Given a real adapter in `forwardTo`, hands every call to it instead.
class FakePowerAssertions : public PowerAssertions {
public:
    quint32 create(bool preventDisplaySleep, const QString& name) override {
        ++createCalls;
        if (forwardTo)
            return forwardTo->create(preventDisplaySleep, name);
        if (refuse)
            return 0;
        lastName = name;
        held.insert(nextId, preventDisplaySleep);
        return nextId++;
    }
    void release(quint32 id) override {
        if (forwardTo)
            forwardTo->release(id);
        held.remove(id);
    }

    PowerAssertions* forwardTo = nullptr;

    QMap<quint32, bool> held;
    bool refuse = false;
    int createCalls = 0;
    QString lastName;
    quint32 nextId = 1;
};
