/*
 * Paints a one-pixel-high line that stretches with its layout's width, in the theme's fill6.
 */
#include "app/ui/Hairline.h"

#include "app/ui/Theme.h"

#include <QPainter>

Hairline::Hairline(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::fill6);
}
