/*
 * Measures and paints a symbol with a label beside it. sizeHint() and paintEvent() use the same
 * constants and font, so a change to the spacing in one needs the same change in the other, or the
 * label is cut off or sits unevenly.
 */
#include "shell/FooterButton.h"

#include "ui/Fonts.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kPadX = 9;
constexpr int kPadY = 7;
constexpr int kSpacing = 7;
constexpr double kSymbolSize = 14;

QFont labelFont() {
    return uiFont(12, QFont::Medium);
}

} // namespace

FooterButton::FooterButton(const QString& symbol, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol) {
    setText(label);
    setAccessibleName(label);
    // Layouts keep the button at exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FooterButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    const int symbol = symbolBoxSide(kSymbolSize);
    // If the symbol box is 14 wide and the label 40, the width is 9 + 14 + 7 + 40 + 9 = 79.
    return {kPadX + symbol + kSpacing + metrics.horizontalAdvance(text()) + kPadX,
            kPadY + qMax(symbol, metrics.height()) + kPadY};
}

void FooterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int symbol = symbolBoxSide(kSymbolSize);
    paintSymbol(painter, QRectF(kPadX, (height() - symbol) / 2.0, symbol, symbol), m_symbol, kSymbolSize,
                Theme::textSecondary);
    painter.setFont(labelFont());
    painter.setPen(Theme::textSecondary);
    painter.drawText(QRect(kPadX + symbol + kSpacing, 0, width() - kPadX - symbol - kSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}
