/*
 * Draws a short text as a key cap whose fixed size follows from the text's measured width and
 * height.
 */
#include "tools/input-audio/KbdChip.h"

#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kPadX = 9;
constexpr double kPadY = 4;

QFont chipFont() {
    return uiFont(12, QFont::DemiBold);
}

} // namespace

KbdChip::KbdChip(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize KbdChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont());
    // Rounded up so that the text is not cut: an advance of 80.2 plus 18 of padding gives 99
    // pixels. The metrics must come from the font paintEvent() uses.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text) + 2 * kPadX)),
                 int(std::ceil(metrics.height() + 2 * kPadY)));
}

void KbdChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1-pixel outline stays inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::stroke14, 1));
    painter.setBrush(QColor(255, 255, 255, qRound(0.08 * 255)));
    painter.drawRoundedRect(shape, 7, 7);
    painter.setFont(chipFont());
    painter.setPen(QColor(0xC7, 0xC7, 0xCE));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
