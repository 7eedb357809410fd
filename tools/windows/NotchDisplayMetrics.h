#pragma once

#include <QRect>

class QScreen;

// The top band of the screen the notch panel hangs from. Linux screens have no camera housing, so the
// gap is always 0 there; the field stays so the panel's rules read the same for a screen with one.
struct NotchDisplayMetrics {
    double notchGapWidth = 0;
    double menuBarHeight = 32;

    // The band that docks and top bars reserve: from the screen's top edge to its work area's.
    static NotchDisplayMetrics of(const QRect& geometry, const QRect& availableGeometry);
    static NotchDisplayMetrics of(const QScreen& screen);

    // A gap this wide or narrower is no notch.
    bool hasNotch() const { return notchGapWidth > 24; }

    friend bool operator==(const NotchDisplayMetrics&, const NotchDisplayMetrics&) = default;
};
