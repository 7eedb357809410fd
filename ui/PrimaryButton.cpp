/*
 * Paints a symbol and title, centred as one group, over a gradient fill. sizeHint() and
 * paintEvent() add up the same symbol box, gap and title width, so a change to one must be made in
 * the other. The title is the base button's text.
 */
#include "ui/PrimaryButton.h"

#include "ui/Fonts.h"
#include "ui/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kHeight = 44;
constexpr int kSpacing = 8;
constexpr double kSymbolSize = 16;

QFont titleFont() {
    return uiFont(14, QFont::Bold);
}

} // namespace

PrimaryButton::PrimaryButton(const QString& title, const QString& symbol, const QLinearGradient& gradient,
                             const QColor& fg, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_gradient(gradient)
    , m_fg(fg) {
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

void PrimaryButton::setSymbol(const QString& symbol) {
    // The symbol box depends only on kSymbolSize, so a repaint is enough and the size hint stands.
    m_symbol = symbol;
    update();
}

void PrimaryButton::setGradient(const QLinearGradient& gradient) {
    m_gradient = gradient;
    update();
}

void PrimaryButton::setForeground(const QColor& fg) {
    m_fg = fg;
    update();
}

QSize PrimaryButton::sizeHint() const {
    const int content =
        symbolBoxSide(kSymbolSize) + kSpacing + QFontMetrics(titleFont()).horizontalAdvance(text());
    return {content + 2 * 16, kHeight};
}

QSize PrimaryButton::minimumSizeHint() const {
    return {kHeight, kHeight};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_gradient);
    painter.drawRoundedRect(QRectF(rect()), 11, 11);

    const QFont font = titleFont();
    const int symbolSide = symbolBoxSide(kSymbolSize);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int contentWidth = symbolSide + kSpacing + textWidth;
    // A 300-wide button with 120 of content starts at 90. Below the content width, left turns
    // negative and both ends are cut: 100 wide gives -10.
    const int left = (width() - contentWidth) / 2;
    paintSymbol(painter, QRectF(left, (height() - symbolSide) / 2.0, symbolSide, symbolSide), m_symbol,
                kSymbolSize, m_fg);
    painter.setFont(font);
    painter.setPen(m_fg);
    // One pixel more than the rounded text width, as room for the last glyph.
    painter.drawText(QRect(left + symbolSide + kSpacing, 0, textWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}
