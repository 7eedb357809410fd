/*
 * Draws a choice button whose selection and tint are set from outside; the setters repaint only on
 * a real change, and painting derives fill, outline, font weight and text colour from those two
 * values.
 */
#include "ui/Chip.h"

#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kHeight = 34;

QFont chipFont(bool selected) {
    return uiFont(13, selected ? QFont::DemiBold : QFont::Medium);
}

} // namespace

Chip::Chip(const QString& label, bool isSelected, const QColor& tint, QWidget* parent)
    : QAbstractButton(parent)
    , m_selected(isSelected)
    , m_tint(tint) {
    setText(label);
    // Ignored: every chip of a row gets the same share whatever its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void Chip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void Chip::setTint(const QColor& tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

QSize Chip::sizeHint() const {
    // Measured in the heavier, selected font, so the hint stays the same when the selection
    // changes. The 20 leaves 10 pixels on either side of the text.
    return {QFontMetrics(chipFont(true)).horizontalAdvance(text()) + 20, kHeight};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(m_selected ? Theme::withOpacity(m_tint, 0.14) : Theme::fill4);
    // The unselected outline is transparent but equally wide, so the shape keeps its size.
    painter.setPen(m_selected ? QPen(m_tint, 1) : QPen(Qt::transparent, 1));
    painter.drawRoundedRect(shape, 8, 8);
    painter.setFont(chipFont(m_selected));
    painter.setPen(m_selected ? Theme::orangeSoft : QColor(0xC7, 0xC7, 0xCE));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
