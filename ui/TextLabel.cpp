/*
 * Keeps the label's colour in its palette, so QLabel's own painting and the elided drawing use the
 * same one. Text that wraps or fits is left to QLabel; a single line wider than the contents is
 * drawn here.
 */
#include "ui/TextLabel.h"

#include "ui/Fonts.h"

#include <QPainter>

TextLabel::TextLabel(const QString& text, double pixelSize, QFont::Weight weight, const QColor& color,
                     QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(uiFont(pixelSize, weight));
    setColor(color);
    setText(text);
}

QColor TextLabel::color() const {
    return palette().color(QPalette::WindowText);
}

void TextLabel::setColor(const QColor& color) {
    // Changes a copy of the current palette so that the other roles keep their colours.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

QSize TextLabel::minimumSizeHint() const {
    if (wordWrap())
        return QLabel::minimumSizeHint();
    // Lets layouts squeeze a single line; paintEvent elides what no longer fits.
    return {0, QLabel::minimumSizeHint().height()};
}

void TextLabel::paintEvent(QPaintEvent* event) {
    if (wordWrap() || fontMetrics().horizontalAdvance(text()) <= contentsRect().width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(color());
    // Only the drawn copy is shortened; text() keeps the full string, so a wider label shows more
    // of it again.
    const QString elided = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), elided);
}
