/*
 * Lays out an editable field, a remove button and a result label, and reports what the user does
 * to them. The row takes no decision itself: its signals carry the id of the line it holds at that
 * moment, and the owner answers by calling showLine with the text and result to display. Because a
 * row passes from line to line, showLine has to replace everything that belonged to the previous
 * one.
 */
#include "tools/capture/CalculatorRow.h"

#include "tools/capture/CalcLine.h"
#include "tools/capture/CalculatorEvaluator.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kCommentText{0x5A, 0x5A, 0x62};
const QColor kLineText{0xD7, 0xD7, 0xDC};
const QColor kRemoveTint{0x6E, 0x6E, 0x78};
constexpr int kPaddingY = 5;

// Draws a symbol without a button frame. The size 12 appears both in the fixed box and in the
// painting, and the two have to agree for the symbol to fit.
class RemoveButton : public QAbstractButton {
public:
    explicit RemoveButton(QWidget* parent = nullptr)
        : QAbstractButton(parent) {
        setFixedSize(symbolBoxSide(12), symbolBoxSide(12));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Remove line"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintSymbol(painter, QRectF(rect()), QStringLiteral("xmark.circle.fill"), 12, kRemoveTint);
    }
};

// Changes one role in a copy of the widget's palette and sets it back, so the other colours stay.
void setTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

QFont calculatorMonoFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    // Pixel sizes are whole numbers in QFont, so 12.5 becomes 13.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

CalculatorRow::CalculatorRow(const QColor& resultColor, QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit)
    , m_remove(new RemoveButton)
    , m_result(new TextLabel({}, 13, QFont::Medium, resultColor)) {
    m_field->setFrame(false);
    // The field cuts longer text on setText; CalculatorTool applies the same limit to stored
    // lines, so both hold the same string.
    m_field->setMaxLength(CalcLine::kMaxLength);
    m_field->setFont(calculatorMonoFont(13));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Lets the pad's background show through the field.
    setTextColor(m_field, QPalette::Base, Qt::transparent);
    setTextColor(m_field, QPalette::PlaceholderText, Theme::textFaint);
    // textEdited fires for the user's edits but not for setText, so showLine does not echo back to
    // the tool as an edit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { emit edited(m_id, text); });

    m_remove->hide();
    // m_id is read at the click, so a reused row removes the line it shows now.
    connect(m_remove, &QAbstractButton::clicked, this, [this] { emit removeClicked(m_id); });

    // A result wider than the room beside the field ends in "…"; the tooltip holds all of it.
    m_result->setFont(calculatorMonoFont(13, QFont::Medium));
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->setObjectName(QStringLiteral("result"));
    m_result->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kPaddingY, 0, kPaddingY);
    row->setSpacing(8);
    // Adding a widget gives it this row as parent. The stretch hands all spare width to the field.
    row->addWidget(m_field, 1);
    row->addWidget(m_remove);
    row->addWidget(m_result);
    // Whatever it shows, so that the pad places lines by their index.
    setFixedHeight(
        std::max({m_field->sizeHint().height(), symbolBoxSide(12), m_result->sizeHint().height()}) +
        2 * kPaddingY);
}

void CalculatorRow::showLine(const QUuid& id, const QString& text, const std::optional<QString>& result) {
    // Compared before m_id is overwritten. Another line with equal text still goes through
    // setText, which drops the previous line's selection and undo history.
    if (id != m_id || m_field->text() != text)
        m_field->setText(text);
    m_id = id;
    m_text = text;
    setTextColor(m_field, QPalette::Text, CalculatorEvaluator::isComment(text) ? kCommentText : kLineText);
    m_result->setText(result.value_or(QString()));
    m_result->setToolTip(result.value_or(QString()));
    // A hidden label takes no room in the layout, so the field widens.
    m_result->setVisible(result.has_value());
}

void CalculatorRow::showPlaceholder(const QString& placeholder) {
    // The pad repeats this at each layout, mostly with the same text.
    if (m_field->placeholderText() != placeholder)
        m_field->setPlaceholderText(placeholder);
}

void CalculatorRow::showRemovable(bool removable) {
    m_remove->setVisible(removable);
}

void CalculatorRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    emit hoverEntered(m_id);
}

void CalculatorRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit hoverLeft(m_id);
}
