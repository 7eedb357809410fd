#include "ui/Card.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr double kRadius = 12;

QPainterPath cardShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}

} // namespace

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
    setMask(QRegion(cardShape(QRectF(rect())).toFillPolygon().toPolygon()));
}
