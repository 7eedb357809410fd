#pragma once

#include "platform/windows/WindowFrames.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// Moves the front window into one of thirteen zones of the screen it is on. Screen, zone and target
// rectangles are in global coordinates (y up, origin at the primary screen's bottom-left corner);
// window positions come from the frames port in accessibility coordinates (y down).
namespace WindowManager {

enum class Zone {
    leftHalf,
    rightHalf,
    topHalf,
    bottomHalf,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    maximize,
    center,
    leftThird,
    centerThird,
    rightThird,
};

QList<Zone> allZones();
QString rawValue(Zone zone);
std::optional<Zone> zoneFromRaw(const QString& raw);

// The zone's rectangle cut from `r`.
QRectF frame(Zone zone, const QRectF& r);
// The edges of the zone that lie on the screen's edge and that a window of fixed steps keeps: the
// right for zones on the right, the bottom for zones at the bottom, else the left and the top.
Qt::Edges pinnedEdges(Zone zone);

// The height of the primary screen (the first whose frame starts at the origin, else the main one);
// 0 without screens.
double primaryHeight(const QList<WindowFrames::Screen>& screens,
                     const std::optional<WindowFrames::Screen>& mainScreen);
QPointF toGlobal(const QPointF& accessibilityPoint, double primaryHeight);
// A global rectangle as an accessibility one: top-left corner, same size.
QRectF toAccessibility(const QRectF& globalRect, double primaryHeight);

// The screen holding the window's top-left corner (half-open: maximum edges are outside), else the
// main screen.
std::optional<WindowFrames::Screen> screen(WindowFrames& frames, WindowFrames::WindowId window);
// Asks the window to take `rect`, given in global coordinates.
void setFrame(WindowFrames& frames, WindowFrames::WindowId window, const QRectF& rect, Qt::Edges pin = {},
              const QRectF& bounds = {});
// Moves the front window into the zone of its screen's visible frame inset by `gap`, and returns the
// rectangle asked for; none without a front window, a screen or a usable rectangle.
std::optional<QRectF> apply(WindowFrames& frames, Zone zone, double gap);

} // namespace WindowManager
