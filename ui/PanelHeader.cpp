/*
 * Lays out a row of back button, title, stretch and pill above a hairline, and forwards the
 * button's click as back(). The pill widget exists from the start and is only shown or hidden, so
 * setPill() can switch it later without touching the layout.
 */
#include "ui/PanelHeader.h"

#include "ui/Hairline.h"
#include "ui/StatusPill.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The 28 × 28 back chevron on a Theme::fill4 rounded square.
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent)
        : QAbstractButton(parent) {
        setFixedSize(28, 28);
        // The button draws a symbol and has no text, so assistive tools need a name.
        setAccessibleName(QStringLiteral("Back"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill4);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        paintSymbol(painter, QRectF(rect()), QStringLiteral("chevron.left"), 13, QColor(0xC7, 0xC7, 0xCE));
    }
};

} // namespace

PanelHeader::PanelHeader(const QString& title, const std::optional<Pill>& pill, QWidget* parent)
    : QWidget(parent)
    , m_title(new TextLabel(title, 15, QFont::DemiBold, Theme::textPrimary))
    , m_pill(new StatusPill(QString(), Theme::textFaint))
    , m_row(new QHBoxLayout) {
    auto* back = new BackButton(this);
    connect(back, &QAbstractButton::clicked, this, &PanelHeader::back);

    auto* row = m_row;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(back);
    row->addWidget(m_title);
    // The stretch pushes the pill, and widgets added later, to the far end.
    row->addStretch(1);
    row->addWidget(m_pill);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row);
    column->addWidget(new Hairline);
    // Comes after the row has joined the column: until then the pill has no parent, and showing it
    // would open a window of its own.
    setPill(pill);
}

QString PanelHeader::title() const {
    return m_title->text();
}

void PanelHeader::setTitle(const QString& title) {
    m_title->setText(title);
}

void PanelHeader::setPill(const std::optional<Pill>& pill) {
    m_pill->setVisible(pill.has_value());
    if (pill) {
        m_pill->setText(pill->text);
        m_pill->setColor(pill->color);
    }
}

StatusPill* PanelHeader::pill() const {
    // isVisibleTo() also answers before the header itself is on screen, when isVisible() would be
    // false.
    return m_pill->isVisibleTo(this) ? m_pill : nullptr;
}

void PanelHeader::addTrailing(QWidget* widget) {
    m_row->addWidget(widget);
}
