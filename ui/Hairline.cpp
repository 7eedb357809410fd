/*
 * Holds the height at 1 pixel, takes the width offered and fills its whole rectangle when painted.
 */
#include "ui/Hairline.h"

#include "ui/Theme.h"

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
