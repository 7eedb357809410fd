/*
 * Wraps a label's text and cuts it after a set number of lines. Both the height calculation and
 * the painting go through lines(), so the space asked for matches what is drawn at the same width.
 * Nothing is cached: each call lays the text out again.
 */
#include "ui/ClampedTextLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

// At least one line is kept, because with a limit of 0 the test for the last line in lines() would
// never match and the text would go uncut.
ClampedTextLabel::ClampedTextLabel(const QString& text, int maxLines, double pixelSize, QFont::Weight weight,
                                   const QColor& color, QWidget* parent)
    : TextLabel(text, pixelSize, weight, color, parent)
    , m_maxLines(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ClampedTextLabel::lines(int width) const {
    const QString all = text();
    QTextLayout layout(all, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        // With a limit of 3 this holds once two lines are stored. Simplifying turns line breaks in
        // the remainder into spaces, so it stays on one line.
        if (lines.size() == m_maxLines - 1) {
            // The last line takes the rest, cut to fit.
            lines.append(
                fontMetrics().elidedText(all.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(all.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ClampedTextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Text is wrapped within the margins, as in paintEvent().
    const int lineCount =
        static_cast<int>(std::max<qsizetype>(1, lines(width - margins.left() - margins.right()).size()));
    return lineCount * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize ClampedTextLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize ClampedTextLabel::minimumSizeHint() const {
    // Zero width lets a layout squeeze the label below its text.
    return {0, fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom()};
}

void ClampedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color());
    QRect line = contentsRect();
    line.setHeight(fontMetrics().lineSpacing());
    for (const QString& shown : lines(contentsRect().width())) {
        painter.drawText(line, static_cast<int>(alignment()), shown);
        line.translate(0, line.height());
    }
}
