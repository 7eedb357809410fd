/*
 * Turns a screen's geometry and work area into the panel's metrics.
 */
#include "tools/windows/NotchDisplayMetrics.h"

#include "platform/x11/X11WorkArea.h"

#include <QScreen>

#include <algorithm>

NotchDisplayMetrics NotchDisplayMetrics::of(const QRect& geometry, const QRect& availableGeometry) {
    // A screen top at 1080 and a work area top at 1112 give 32.
    return NotchDisplayMetrics{0, double(std::max(0, availableGeometry.top() - geometry.top()))};
}

NotchDisplayMetrics NotchDisplayMetrics::of(const QScreen& screen) {
    return of(screen.geometry(), X11WorkArea::of(screen));
}
