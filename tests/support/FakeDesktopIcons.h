#pragma once

#include "platform/desktop/DesktopIcons.h"

#include <QList>

// Icons hidden or shown in memory; `refuses` makes every change fail and leaves the state alone;
// `noIcons` is a desktop that draws none (and refuses).
class FakeDesktopIcons : public DesktopIcons {
public:
    bool hidden() override {
        ++reads;
        return isHidden;
    }
    bool setHidden(bool hidden) override {
        writes.append(hidden);
        if (refuses || noIcons)
            return false;
        isHidden = hidden;
        return true;
    }

    bool drawsIcons() override { return !noIcons; }

    bool isHidden = false;
    bool noIcons = false;
    bool refuses = false;
    int reads = 0;
    QList<bool> writes;
};
