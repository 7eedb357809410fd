/*
 * Paints a button in two layers, the backdrop shape and then the symbol, both taken from stored
 * fields. The setters store a new value and ask for a repaint with update(), so several changes in
 * a row can end in one paintEvent; setting the value already held asks for none.
 */
#include "tools/windows/NotchSymbolButton.h"

#include "ui/Symbols.h"

#include <QPainter>

namespace {

constexpr double kSquareRadius = 7;

} // namespace

NotchSymbolButton::NotchSymbolButton(const QString& symbol, double pointSize, const QColor& tint,
                                     QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_pointSize(pointSize)
    , m_tint(tint) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void NotchSymbolButton::setSymbol(const QString& symbol) {
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void NotchSymbolButton::setTint(const QColor& tint) {
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

void NotchSymbolButton::setBackdrop(Backdrop backdrop, const QColor& fill) {
    if (m_backdrop == backdrop && m_fill == fill)
        return;
    m_backdrop = backdrop;
    m_fill = fill;
    update();
}

// The hint is square, which keeps a circle backdrop round; in an oblong rect the same code draws
// an oval.
QSize NotchSymbolButton::sizeHint() const {
    const int side = symbolBoxSide(m_pointSize);
    return {side, side};
}

void NotchSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    if (m_backdrop == Backdrop::roundedSquare)
        painter.drawRoundedRect(box, kSquareRadius, kSquareRadius);
    else if (m_backdrop == Backdrop::circle)
        painter.drawEllipse(box);
    // darker(130) divides the tint's brightness by 1.3 while the button is pressed.
    paintSymbol(painter, box, m_symbol, m_pointSize, isDown() ? m_tint.darker(130) : m_tint);
}
