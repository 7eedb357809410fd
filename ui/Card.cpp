#include "ui/Card.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double kRadius = 12;

QPainterPath cardShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}

QRegion shapeRegion(const QRectF& rect) {
    return QRegion(cardShape(rect).toFillPolygon().toPolygon());
}

} // namespace

QRegion Card::maskFor(const QSize& size) {
    const int corner = int(std::ceil(kRadius));
    const int width = size.width();
    const int height = size.height();
    if (height <= 2 * corner + 2)
        return shapeRegion(QRectF(QPointF(), size));
    // Only the corners are round: the rows between them are whole, and a list thousands of pixels
    // high is not traced row by row each time it grows.
    const int endsHeight = 2 * corner + 2;
    const QRegion ends = shapeRegion(QRectF(0, 0, width, endsHeight));
    const QRegion top = ends & QRect(0, 0, width, corner + 1);
    const QRegion bottom =
        (ends & QRect(0, corner + 1, width, corner + 1)).translated(0, height - endsHeight);
    return top | QRect(0, corner + 1, width, height - endsHeight) | bottom;
}

Card::Card(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void Card::addWidget(QWidget* widget) {
    m_layout->addWidget(widget);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(cardShape(QRectF(rect())), Theme::fill4);
}

void Card::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Children that reach the edge are cut at the rounded corners.
    setMask(maskFor(size()));
}
