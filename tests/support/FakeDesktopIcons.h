#pragma once

#include "platform/desktop/DesktopIcons.h"

#include <QList>

// Icons hidden or shown in memory; `refuses` makes every change fail and leaves the state alone.
class FakeDesktopIcons : public DesktopIcons {
public:
    bool hidden() override {
        ++reads;
        return isHidden;
    }
    bool setHidden(bool hidden) override {
        writes.append(hidden);
        if (refuses)
            return false;
        isHidden = hidden;
        return true;
    }

    bool isHidden = false;
    bool refuses = false;
    int reads = 0;
    QList<bool> writes;
};
