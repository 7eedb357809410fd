/*
 * Composes a clickable row from a symbol, a wrapping label and a chevron, held by a layout on the
 * button itself. The button paints only the fill, and its size queries go to that layout, so its
 * height follows how the text wraps. setHasAction() decides whether the row takes the mouse.
 */
#include "ui/NoticeRow.h"

#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

NoticeRow::NoticeRow(const QString& symbol, const QColor& tint, const QString& text, const QColor& textColor,
                     const QColor& fill, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(new SymbolImage(symbol, 13, tint))
    , m_text(new TextLabel(text, 11, QFont::Normal, textColor))
    , m_chevron(new SymbolImage(QStringLiteral("chevron.right"), 11, Theme::textFaint))
    , m_fill(fill) {
    // Labels inherit the background role; with a button's they would draw in button text colour.
    setBackgroundRole(QPalette::Window);
    m_text->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // All spare width goes to the text, so the chevron stays at the far edge.
    row->addWidget(m_text, 1);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    // Matches cursor, mouse handling and chevron to the initial m_hasAction of false.
    setHasAction(false);
}

void NoticeRow::setNotice(const QString& symbol, const QColor& tint, const QString& text) {
    m_symbol->setSymbol(symbol);
    m_symbol->setTint(tint);
    m_text->setText(text);
}

void NoticeRow::setHasAction(bool hasAction, bool showsChevron) {
    m_hasAction = hasAction;
    // Without an action the chevron stays hidden whatever showsChevron says.
    m_chevron->setVisible(hasAction && showsChevron);
    // Without an action, mouse events pass the row by, so the mouse cannot set off clicked().
    setAttribute(Qt::WA_TransparentForMouseEvents, !hasAction);
    setCursor(hasAction ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString NoticeRow::noticeText() const {
    return m_text->text();
}

QString NoticeRow::symbol() const {
    return m_symbol->symbol();
}

QColor NoticeRow::tint() const {
    return m_symbol->tint();
}

QSize NoticeRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize NoticeRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

bool NoticeRow::hasHeightForWidth() const {
    return layout()->hasHeightForWidth();
}

int NoticeRow::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void NoticeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}
