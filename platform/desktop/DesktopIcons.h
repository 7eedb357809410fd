#pragma once

// The icons the desktop session draws on the desktop.
class DesktopIcons {
public:
    virtual ~DesktopIcons() = default;

    // Read afresh; false (visible) where the session cannot tell.
    virtual bool hidden() = 0;
    // False when the session refused the change or offers no way to make it.
    virtual bool setHidden(bool hidden) = 0;
    // Whether the session draws icons on its desktop at all (read afresh); true where it cannot tell.
    virtual bool drawsIcons() { return true; }
};
