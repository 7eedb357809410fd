/*
 * Builds the calculator page and keeps it in step with the tool, which owns the lines and the
 * rates. Changes come back through the tool's two signals: a change of lines updates the pad, the
 * Clear button, the trailing blank line and the note on unsaved lines, while a change of rates
 * updates the pad and the count. The page stores no pad text itself.
 */
#include "tools/capture/CalculatorView.h"

#include "app/AppState.h"
#include "tools/capture/CalculatorPad.h"
#include "tools/capture/CalculatorRow.h"
#include "tools/capture/CalculatorTool.h"
#include "ui/Fonts.h"
#include "ui/PanelHeader.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// The header row of the kit's header, so a page can put its own control where the pill would go.
QBoxLayout* headerRow(PanelHeader* header) {
    // The header must already have a layout with a first item. If that item is not a box layout
    // the result is null, which buildHeader checks.
    return qobject_cast<QBoxLayout*>(header->layout()->itemAt(0)->layout());
}

} // namespace

CalculatorView::CalculatorView(CalculatorTool& tool, AppState& app, const QColor& resultColor,
                               QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_pad(new CalculatorPad(tool, resultColor)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(m_pad, 1);
    m_notSaved = new TextLabel(QString(), 11, QFont::Normal, Theme::orangeSoft);
    m_notSaved->setObjectName(QStringLiteral("padNotSaved"));
    m_notSaved->setWordWrap(true);
    m_notSaved->setContentsMargins(16, 8, 16, 0);
    column->addWidget(m_notSaved);
    column->addWidget(buildFooter());

    // Connected after the header, note and footer exist, because both slots write to those
    // widgets. The addLine call below can already raise linesChanged.
    connect(&m_tool, &CalculatorTool::linesChanged, this, &CalculatorView::linesChanged);
    connect(&m_tool, &CalculatorTool::ratesChanged, this, &CalculatorView::ratesChanged);
    refreshClear();
    refreshRateCount();
    m_tool.addLine();
    refreshNotSaved();
}

QWidget* CalculatorView::buildHeader() {
    auto* header = new PanelHeader(QStringLiteral("Calculator"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });

    m_clear = new QPushButton(QStringLiteral("Clear"));
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFont(uiFont(12, QFont::DemiBold));
    m_clear->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }").arg(Theme::textFaint.name()));
    // Clearing leaves one empty line, as the pad never goes down to none.
    connect(m_clear, &QPushButton::clicked, this,
            [this] { m_tool.setLines({CalcLine::withText(QString())}); });
    if (QBoxLayout* row = headerRow(header))
        row->addWidget(m_clear);
    return header;
}

QWidget* CalculatorView::buildFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 10, 16, 10);
    row->addWidget(new TextLabel(QStringLiteral("Natural language · units · live currency"), 11,
                                 QFont::Normal, Theme::textFaint));
    row->addStretch(1);
    m_rateCount = new QLabel;
    m_rateCount->setFont(calculatorMonoFont(11));
    QPalette palette = m_rateCount->palette();
    palette.setColor(QPalette::WindowText, Theme::textFaint);
    m_rateCount->setPalette(palette);
    row->addWidget(m_rateCount);
    return footer;
}

QList<CalculatorRow*> CalculatorView::rows() const {
    return m_pad->rows();
}

// If appending the blank line raises the signal again, the nested run finds a blank last line and
// adds nothing, so the recursion ends there.
void CalculatorView::linesChanged() {
    m_pad->linesChanged();
    refreshClear();
    // Keeps a blank line at the end to type the next calculation into.
    m_tool.addLine();
    // Comes after addLine so that the comparison counts the line just appended.
    refreshNotSaved();
}

void CalculatorView::ratesChanged() {
    m_pad->ratesChanged();
    refreshRateCount();
}

void CalculatorView::refreshClear() {
    const QList<CalcLine>& lines = m_tool.lines();
    // A line holding only spaces still counts as text here, so the button stays visible for it.
    m_clear->setVisible(
        std::any_of(lines.begin(), lines.end(), [](const CalcLine& line) { return !line.text.isEmpty(); }));
}

void CalculatorView::refreshRateCount() {
    const qsizetype count = m_tool.rates().size();
    m_rateCount->setText(count == 1 ? QStringLiteral("1 rate") : QStringLiteral("%1 rates").arg(count));
}

void CalculatorView::refreshNotSaved() {
    const qsizetype stored = m_tool.storedLineCount();
    // With 500 lines and 420 stored, the note appears and names the first 420; with all 500 stored
    // it is hidden. %L1 writes the number with the locale's digit grouping.
    m_notSaved->setVisible(stored < m_tool.lines().size());
    m_notSaved->setText(
        QStringLiteral(
            "This pad is too large to save whole: only its first %L1 lines will be here next time.")
            .arg(stored));
}
