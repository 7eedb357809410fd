/*
 * Paints a fixed-size miniature of a screen zone by scaling a unit rectangle to the widget and
 * filling it over a faint outlined box.
 */
#include "tools/windows/ZoneGlyph.h"

#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>

ZoneGlyph::ZoneGlyph(const QRectF& zone, const QColor& accent, QWidget* parent)
    : QWidget(parent)
    , m_zone(zone)
    , m_accent(accent) {
    setFixedSize(sizeHint());
}

QRectF ZoneGlyph::zoneRect(const QRectF& zone, const QSizeF& box) {
    // The left half of 34 × 24 becomes 17 × 24; the floor of 3 keeps very thin zones visible.
    return {zone.x() * box.width(), zone.y() * box.height(), std::max(zone.width() * box.width(), 3.0),
            std::max(zone.height() * box.height(), 3.0)};
}

void ZoneGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward, the 1-pixel outline is not clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Theme::withOpacity(Qt::white, 0.03));
    painter.setPen(QPen(Theme::withOpacity(Qt::white, 0.18), 1));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_accent);
    painter.drawRoundedRect(zoneRect(m_zone, size()), 3, 3);
}
