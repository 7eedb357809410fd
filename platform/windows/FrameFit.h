#pragma once

#include <QRect>

// A window's size limits and steps, as its window manager applies them: the size is kept within
// minimum and maximum (0: no maximum), and grows from the base size in whole increments.
struct SizeHints {
    QSize minimum{0, 0};
    QSize maximum{0, 0};
    QSize base{0, 0};
    QSize increment{1, 1};
    bool operator==(const SizeHints&) const = default;
};

// The size nearest to `wanted` that the hints allow, never larger than wanted unless the minimum
// asks for it.
QSize allowedSize(const QSize& wanted, const SizeHints& hints);

// The rectangle a window with these hints takes when asked for `target`: the allowed size, flush
// with the target's edges in `pin` (left and top where `pin` names neither side), then moved back
// inside `bounds` as far as it fits.
QRect fitFrame(const QRect& target, const SizeHints& hints, Qt::Edges pin, const QRect& bounds);
