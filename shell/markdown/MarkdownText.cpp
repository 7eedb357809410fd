/*
 * Draws one piece of rich text through a QTextDocument and works out its height for a given width.
 * Size queries, painting and hit tests share that document, so each sets the text width it needs
 * before reading the layout. Mouse events look up the anchor under the pointer, to choose the
 * cursor and to emit linkActivated.
 */
#include "shell/markdown/MarkdownText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include <cmath>

MarkdownText::MarkdownText(const QString& html, QWidget* parent)
    : QWidget(parent)
    , m_html(html) {
    m_document.setDocumentMargin(0);
    QTextOption option = m_document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document.setDefaultTextOption(option);
    m_document.setDefaultFont(font());
    m_document.setHtml(html);
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int MarkdownText::heightForWidth(int width) const {
    m_document.setTextWidth(width);
    // Rounded up, so a height of 33.2 asks for 34 and the last line keeps its full height.
    return static_cast<int>(std::ceil(m_document.size().height()));
}

QSize MarkdownText::sizeHint() const {
    // A width of -1 turns wrapping off, so the ideal width is that of the unwrapped text.
    m_document.setTextWidth(-1);
    const int width = static_cast<int>(std::ceil(m_document.idealWidth()));
    return {width, heightForWidth(width)};
}

// Any width down to one character fits: long words break inside. The height follows the width
// given (height for width), so the minimum asks for one line only.
QSize MarkdownText::minimumSizeHint() const {
    return {fontMetrics().maxWidth(), fontMetrics().height()};
}

void MarkdownText::paintEvent(QPaintEvent*) {
    m_document.setTextWidth(width());
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The layout draws uncoloured text in the Text role, while this widget takes its colour from
    // WindowText.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    context.clip = rect();
    m_document.documentLayout()->draw(&painter, context);
}

void MarkdownText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The document holds its own copy of the font, so a later setFont takes effect only
        // through this step.
        m_document.setDefaultFont(font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QString MarkdownText::anchorAt(const QPoint& position) const {
    m_document.setTextWidth(width());
    return m_document.documentLayout()->anchorAt(position);
}

void MarkdownText::mouseMoveEvent(QMouseEvent* event) {
    if (anchorAt(event->position().toPoint()).isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void MarkdownText::mouseReleaseEvent(QMouseEvent* event) {
    const QString link = anchorAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !link.isEmpty())
        emit linkActivated(link);
    QWidget::mouseReleaseEvent(event);
}
