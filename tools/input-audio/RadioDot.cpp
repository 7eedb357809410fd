/*
 * Paints a radio mark as one stroked ellipse and repaints it when setSelected brings a real
 * change.
 */
#include "tools/input-audio/RadioDot.h"

#include "ui/Theme.h"

#include <QPainter>

RadioDot::RadioDot(bool selected, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_tint(tint) {
    setFixedSize(sizeHint());
}

void RadioDot::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void RadioDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the stroke is taken off each side: 5.0 leaves a path
    // 13 pixels wide, 1.5 one of 16.5.
    const double stroke = m_selected ? 5.0 : 1.5;
    painter.setPen(QPen(m_selected ? m_tint : Theme::withOpacity(Qt::white, 0.20), stroke));
    painter.setBrush(Qt::NoBrush);
    // The stroke lies inside the 18-pixel circle.
    painter.drawEllipse(QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
}
