/*
 * Paints one fill and outline behind whatever child widgets lie on it.
 */
#include "ui/RoundedSurface.h"

#include <QPainter>

RoundedSurface::RoundedSurface(const QColor& fill, const QColor& stroke, double radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_stroke(stroke)
    , m_radius(radius) {}

void RoundedSurface::setColors(const QColor& fill, const QColor& stroke) {
    if (fill == m_fill && stroke == m_stroke)
        return;
    m_fill = fill;
    m_stroke = stroke;
    update();
}

void RoundedSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill);
    painter.setPen(m_stroke.alpha() > 0 ? QPen(m_stroke, 1) : QPen(Qt::NoPen));
    // A 1-pixel pen straddles the edge, so the half-pixel inset keeps the outline sharp and inside
    // the widget. A 100 × 30 widget gives a 99 × 29 shape and a capsule radius of 14.5.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_radius < 0 ? shape.height() / 2 : m_radius;
    painter.drawRoundedRect(shape, radius, radius);
}
