/*
 * Paints a symbol on a rounded square whose setters repaint only when a value really changes. The
 * size is fixed at construction, so the setters need no new layout.
 */
#include "ui/IconTile.h"

#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QPainter>
#include <cmath>

IconTile::IconTile(const QString& symbol, const QColor& tint, double size, double glyph, bool gradient,
                   QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_tint(tint)
    , m_size(size)
    , m_glyph(glyph)
    , m_gradient(gradient) {
    // Rounded up so a fractional size still fits: 25.5 gives a 26-pixel widget with a 25.5 square
    // painted inside it.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
}

void IconTile::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void IconTile::setTint(const QColor& tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void IconTile::setGradient(bool gradient) {
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    update();
}

QSize IconTile::sizeHint() const {
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);
    painter.setPen(Qt::NoPen);
    // With the gradient on, m_tint goes unused but is kept, and shows again once
    // setGradient(false) is called.
    if (m_gradient)
        painter.setBrush(Theme::accentGradient(square));
    else
        painter.setBrush(Theme::withOpacity(m_tint, 0.15));
    painter.drawRoundedRect(square, cornerRadius(), cornerRadius());
    paintSymbol(painter, square, m_symbol, m_glyph, m_gradient ? QColor(0x3A, 0x1D, 0x00) : m_tint);
}
