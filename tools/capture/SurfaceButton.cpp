/*
 * Paints a rounded fill under a layout that serves as the button's label and takes its sizes from
 * that layout.
 */
#include "tools/capture/SurfaceButton.h"

#include <QBoxLayout>
#include <QPainter>

SurfaceButton::SurfaceButton(QBoxLayout* label, const QColor& fill, double radius, QWidget* parent)
    : QAbstractButton(parent)
    , m_fill(fill)
    , m_radius(radius) {
    setCursor(Qt::PointingHandCursor);
    // Labels inside take their own colour: under a button's roles they would take the button text's.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    // The layout becomes the button's own and its widgets become the button's children. It must
    // not be null, because both size hints read it unchecked.
    setLayout(label);
}

QSize SurfaceButton::sizeHint() const {
    return layout()->sizeHint();
}

QSize SurfaceButton::minimumSizeHint() const {
    return layout()->minimumSize();
}

void SurfaceButton::paintEvent(QPaintEvent*) {
    if (m_fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}
