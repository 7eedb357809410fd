/*
 * Draws a tinted capsule with a dot and a line of text, sized to fit that text. sizeHint and
 * paintEvent lay the pill out separately from the same font and spacing constants, so a change to
 * the order or gaps in one must be matched in the other.
 */
#include "ui/StatusPill.h"

#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kDot = 7;
constexpr int kSpacing = 6;
constexpr int kPadX = 9;
constexpr int kPadY = 5;

QFont pillFont() {
    return uiFont(11, QFont::DemiBold);
}

} // namespace

StatusPill::StatusPill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // The width follows the text, so the layout has to ask for sizeHint again; a new colour needs
    // only a repaint.
    updateGeometry();
    update();
}

void StatusPill::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QColor StatusPill::textColor() const {
    return m_color == Theme::textFaint ? Theme::textSecondary : m_color;
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics metrics(pillFont());
    const int contentHeight = qMax(kDot, metrics.height());
    // Text 40 wide and 14 high gives 9 + 7 + 6 + 40 + 9 = 71 by 5 + 14 + 5 = 24.
    return {kPadX + kDot + kSpacing + metrics.horizontalAdvance(m_text) + kPadX,
            kPadY + contentHeight + kPadY};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(m_color, 0.13));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(kPadX, (height() - kDot) / 2.0, kDot, kDot));

    painter.setFont(pillFont());
    painter.setPen(textColor());
    // Runs to the right edge, over the padding, which leaves the text some slack before it is
    // clipped.
    const QRect textRect(kPadX + kDot + kSpacing, 0, width() - kPadX - kDot - kSpacing, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
