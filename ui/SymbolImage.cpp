/*
 * Widget around paintSymbol that asks for a repaint when its symbol or tint changes to a different
 * value.
 */
#include "ui/SymbolImage.h"

#include "ui/Symbols.h"

#include <QPainter>

SymbolImage::SymbolImage(const QString& symbol, double pointSize, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_pointSize(pointSize)
    , m_tint(tint) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolImage::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // No updateGeometry is needed: the box depends on the point size alone, which is set only in
    // the constructor.
    update();
}

void SymbolImage::setTint(const QColor& tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

QSize SymbolImage::sizeHint() const {
    const int side = symbolBoxSide(m_pointSize);
    return {side, side};
}

void SymbolImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSymbol(painter, rect(), m_symbol, m_pointSize, m_tint);
}
