/*
 * Computes zone rectangles and sends them to the front window through the frames port. The way
 * through is apply: front window, its screen, the visible frame less the gap, the zone's share of
 * that, then setFrame. Everything is calculated with y pointing up; positions are flipped by the
 * primary screen's height just where they come from the port or go to it. No state is kept, so
 * windows and screens are asked for anew on each call.
 */
#include "tools/windows/WindowManager.h"

#include <cmath>

namespace WindowManager {

namespace {

// QRectF::contains counts the maximum edges as inside, which would give a shared border to two
// screens. Here, with screens spanning x 0 to 1920 and 1920 to 3840, x = 1920 belongs to the
// second alone.
bool containsHalfOpen(const QRectF& rect, const QPointF& p) {
    return p.x() >= rect.left() && p.x() < rect.left() + rect.width() && p.y() >= rect.top() &&
           p.y() < rect.top() + rect.height();
}

bool isFinite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace

QList<Zone> allZones() {
    return {Zone::leftHalf,  Zone::rightHalf,   Zone::topHalf,     Zone::bottomHalf, Zone::topLeft,
            Zone::topRight,  Zone::bottomLeft,  Zone::bottomRight, Zone::maximize,   Zone::center,
            Zone::leftThird, Zone::centerThird, Zone::rightThird};
}

// The zone's numeric value is the index, so the names must stay in the order of the enum: maximize
// is 8 and names[8] is "maximize".
QString rawValue(Zone zone) {
    static const QStringList names = {"leftHalf",  "rightHalf",   "topHalf",     "bottomHalf", "topLeft",
                                      "topRight",  "bottomLeft",  "bottomRight", "maximize",   "center",
                                      "leftThird", "centerThird", "rightThird"};
    return names[static_cast<int>(zone)];
}

// Matches exactly, including case. A zone left out of allZones could not be found here.
std::optional<Zone> zoneFromRaw(const QString& raw) {
    for (Zone zone : allZones()) {
        if (rawValue(zone) == raw)
            return zone;
    }
    return std::nullopt;
}

// With y up, the upper zones start at the middle and the lower ones at y. For r = (0, 0, 1000,
// 800), topHalf gives (0, 400, 1000, 400) and center gives (150, 96, 700, 608), leaving equal
// margins on opposite sides.
QRectF frame(Zone zone, const QRectF& r) {
    const double x = r.x();
    const double y = r.y();
    const double w = r.width();
    const double h = r.height();
    switch (zone) {
    case Zone::leftHalf:
        return {x, y, w * 0.5, h};
    case Zone::rightHalf:
        return {x + w * 0.5, y, w * 0.5, h};
    case Zone::topHalf:
        return {x, y + h * 0.5, w, h * 0.5};
    case Zone::bottomHalf:
        return {x, y, w, h * 0.5};
    case Zone::topLeft:
        return {x, y + h * 0.5, w * 0.5, h * 0.5};
    case Zone::topRight:
        return {x + w * 0.5, y + h * 0.5, w * 0.5, h * 0.5};
    case Zone::bottomLeft:
        return {x, y, w * 0.5, h * 0.5};
    case Zone::bottomRight:
        return {x + w * 0.5, y, w * 0.5, h * 0.5};
    case Zone::maximize:
        return r;
    case Zone::center:
        return {x + 0.15 * w, y + 0.12 * h, 0.7 * w, 0.76 * h};
    case Zone::leftThird:
        return {x, y, w / 3, h};
    case Zone::centerThird:
        return {x + w / 3, y, w / 3, h};
    case Zone::rightThird:
        return {x + 2 * (w / 3), y, w / 3, h};
    }
    // Each enumerator returns above; a new zone needs its own case, since reaching this point is
    // undefined behaviour.
    Q_UNREACHABLE();
}

Qt::Edges pinnedEdges(Zone zone) {
    Qt::Edges edges;
    switch (zone) {
    case Zone::rightHalf:
    case Zone::topRight:
    case Zone::rightThird:
        edges |= Qt::RightEdge;
        break;
    case Zone::bottomRight:
        edges |= Qt::RightEdge | Qt::BottomEdge;
        break;
    case Zone::bottomHalf:
    case Zone::bottomLeft:
        edges |= Qt::BottomEdge;
        break;
    default:
        break;
    }
    // Fills in the direction the switch left open, so the result has exactly one horizontal and
    // one vertical edge: topRight becomes right and top, bottomHalf left and bottom.
    if (!(edges & Qt::RightEdge))
        edges |= Qt::LeftEdge;
    if (!(edges & Qt::BottomEdge))
        edges |= Qt::TopEdge;
    return edges;
}

double primaryHeight(const QList<WindowFrames::Screen>& screens,
                     const std::optional<WindowFrames::Screen>& mainScreen) {
    // QRectF::topLeft is the corner with the smallest x and y, which with y up is the screen's
    // bottom-left corner.
    for (const WindowFrames::Screen& screen : screens) {
        if (screen.frame.topLeft() == QPointF(0, 0))
            return screen.frame.height();
    }
    return mainScreen ? mainScreen->frame.height() : 0;
}

// The flip is its own inverse: with hp = 1080, y = 100 becomes 980, and 980 becomes 100.
QPointF toGlobal(const QPointF& p, double hp) {
    return {p.x(), hp - p.y()};
}

// The height is subtracted as well because the anchor moves from the bottom-left to the top-left
// corner. With hp = 1080, a rectangle at y = 0 of height 540 lands at 540.
QRectF toAccessibility(const QRectF& r, double hp) {
    return {r.x(), hp - r.y() - r.height(), r.width(), r.height()};
}

std::optional<WindowFrames::Screen> screen(WindowFrames& frames, WindowFrames::WindowId window) {
    const std::optional<QPointF> position = frames.position(window);
    if (!position)
        return frames.mainScreen();
    const QList<WindowFrames::Screen> screens = frames.screens();
    // The port reports y down while screen frames are y up, so the position is converted before it
    // is compared.
    const QPointF p = toGlobal(*position, primaryHeight(screens, frames.mainScreen()));
    for (const WindowFrames::Screen& screen : screens) {
        if (containsHalfOpen(screen.frame, p))
            return screen;
    }
    return frames.mainScreen();
}

void setFrame(WindowFrames& frames, WindowFrames::WindowId window, const QRectF& rect, Qt::Edges pin,
              const QRectF& bounds) {
    // The primary height is read again on every call: the screens may have changed.
    const double hp = primaryHeight(frames.screens(), frames.mainScreen());
    // Null bounds are passed on as a default rectangle; flipping them would move their origin to y
    // = hp.
    frames.setFrame(window, toAccessibility(rect, hp), pin,
                    bounds.isNull() ? QRectF() : toAccessibility(bounds, hp));
}

std::optional<QRectF> apply(WindowFrames& frames, Zone zone, double gap) {
    const std::optional<WindowFrames::WindowId> window = frames.frontWindow();
    if (!window)
        return std::nullopt;
    std::optional<WindowFrames::Screen> target = screen(frames, *window);
    if (!target)
        target = frames.mainScreen();
    if (!target)
        return std::nullopt;
    // An edited gap can be anything: a rectangle that is empty or not finite moves nothing.
    const QRectF r = target->visibleFrame.adjusted(gap, gap, -gap, -gap);
    // The finiteness tests are needed beside the size tests, because NaN <= 0 is false and would
    // let a NaN size through. A gap of 8 turns 1920 x 1040 into 1904 x 1024; a gap of 520 leaves
    // no height and is refused.
    if (!std::isfinite(gap) || !isFinite(r) || r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    const QRectF rect = frame(zone, r);
    setFrame(frames, *window, rect, pinnedEdges(zone), target->visibleFrame);
    return rect;
}

} // namespace WindowManager
