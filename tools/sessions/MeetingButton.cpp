/*
 * Paints only the rounded background; the symbol and the text are child widgets in a row layout,
 * which also gives the button its size. One opacity effect on the button fades background and
 * children together.
 */
#include "tools/sessions/MeetingButton.h"

#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

MeetingButton::MeetingButton(const std::optional<QString>& symbol, const QString& text, const Look& look,
                             QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
    , m_opacity(new QGraphicsOpacityEffect(this)) {
    // Labels inherit the background role; with a button's they would draw in button text colour.
    setBackgroundRole(QPalette::Window);
    setCursor(Qt::PointingHandCursor);
    // Not drawn from here, since paintEvent leaves text to the label below; it keeps text() in
    // step with what is seen.
    setText(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look.padding);
    row->setSpacing(look.spacing);
    row->addStretch();
    if (symbol)
        row->addWidget(new SymbolImage(*symbol, look.symbolSize, look.foreground));
    row->addWidget(new TextLabel(text, look.textSize, look.weight, look.foreground));
    row->addStretch();
    m_opacity->setOpacity(1.0);
    // The widget takes ownership of the effect.
    setGraphicsEffect(m_opacity);
}

// Use this rather than setEnabled, which alone would leave the opacity as it was.
void MeetingButton::setUsable(bool usable) {
    setEnabled(usable);
    m_opacity->setOpacity(usable ? 1.0 : 0.4);
}

QSize MeetingButton::sizeHint() const {
    return layout()->sizeHint();
}

QSize MeetingButton::minimumSizeHint() const {
    return layout()->minimumSize();
}

void MeetingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.fill);
    painter.drawRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
}
