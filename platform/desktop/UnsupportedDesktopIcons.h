#pragma once

#include "platform/desktop/DesktopIcons.h"

// A session with no known switch for its desktop icons.
class UnsupportedDesktopIcons : public DesktopIcons {
public:
    bool hidden() override { return false; }
    bool setHidden(bool) override { return false; }
};
