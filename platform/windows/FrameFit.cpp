/*
 * Works out the rectangle a window can really take: each axis of the wanted size is limited and
 * stepped on its own, then the result is placed against the pinned edges and pushed into the
 * bounds.
 */
#include "platform/windows/FrameFit.h"

#include <algorithm>

namespace {

int allowedLength(int wanted, int minimum, int maximum, int base, int increment) {
    int length = std::max(wanted, minimum);
    // The minimum wins over a smaller maximum.
    if (maximum > 0)
        length = std::min(length, std::max(maximum, minimum));
    // With base 10 and increment 8, a wanted 45 becomes 10 + 35 / 8 * 8 = 42.
    if (increment > 1 && length > base) {
        length = base + (length - base) / increment * increment;
        // A base below the minimum can step under it: the next step up is the smallest allowed.
        while (length < minimum)
            length += increment;
    }
    return std::max(length, 1);
}

} // namespace

QSize allowedSize(const QSize& wanted, const SizeHints& hints) {
    return {allowedLength(wanted.width(), hints.minimum.width(), hints.maximum.width(), hints.base.width(),
                          hints.increment.width()),
            allowedLength(wanted.height(), hints.minimum.height(), hints.maximum.height(),
                          hints.base.height(), hints.increment.height())};
}

QRect fitFrame(const QRect& target, const SizeHints& hints, Qt::Edges pin, const QRect& bounds) {
    const QSize size = allowedSize(target.size(), hints);
    // A target at x 100, 50 wide, shrunk to 42 and pinned right moves to x 108, keeping its right
    // edge at 150.
    int x = (pin & Qt::RightEdge) && !(pin & Qt::LeftEdge) ? target.x() + target.width() - size.width()
                                                           : target.x();
    int y = (pin & Qt::BottomEdge) && !(pin & Qt::TopEdge) ? target.y() + target.height() - size.height()
                                                           : target.y();
    if (!bounds.isEmpty()) {
        // The outer max makes a window wider than the bounds start at their left edge and overhang
        // on the right.
        x = std::max(std::min(x, bounds.x() + bounds.width() - size.width()), bounds.x());
        y = std::max(std::min(y, bounds.y() + bounds.height() - size.height()), bounds.y());
    }
    return {QPoint(x, y), size};
}
