/*
 * Turns eight fading spokes with a timer that runs only while the widget is shown; a full turn
 * takes 8 × 80 = 640 ms.
 */
#include "ui/Spinner.h"

#include "ui/Theme.h"

#include <QPainter>

Spinner::Spinner(QWidget* parent)
    : QWidget(parent) {
    setFixedSize(16, 16);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 8;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double r = width() / 2.0;
    for (int i = 0; i < 8; ++i) {
        QColor c = Theme::textSecondary;
        // Adding 8 keeps the remainder from going negative. At step 3, spoke 2 is opaque and spoke
        // 3 faintest at 0.25.
        c.setAlphaF(0.25 + 0.75 * ((i + 8 - m_step) % 8) / 7.0);
        painter.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        painter.rotate(45);
    }
}
