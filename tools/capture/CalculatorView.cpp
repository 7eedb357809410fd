#include "tools/capture/CalculatorView.h"

#include "app/AppState.h"
#include "tools/capture/CalculatorEvaluator.h"
#include "tools/capture/CalculatorRow.h"
#include "tools/capture/CalculatorTool.h"
#include "ui/Fonts.h"
#include "ui/PanelHeader.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

const QColor kPadBackground{0x14, 0x14, 0x17};

void fill(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The header row of the kit's header, so a page can put its own control where the pill would go.
QBoxLayout* headerRow(PanelHeader* header) {
    return qobject_cast<QBoxLayout*>(header->layout()->itemAt(0)->layout());
}

} // namespace

CalculatorView::CalculatorView(CalculatorTool& tool, AppState& app, const QColor& resultColor,
                               QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_resultColor(resultColor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildPad(), 1);
    column->addWidget(buildFooter());

    connect(&m_tool, &CalculatorTool::linesChanged, this, &CalculatorView::linesChanged);
    connect(&m_tool, &CalculatorTool::ratesChanged, this, &CalculatorView::refresh);
    syncRows();
    m_tool.addLine();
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
    connect(m_clear, &QPushButton::clicked, this,
            [this] { m_tool.setLines({CalcLine::withText(QString())}); });
    if (QBoxLayout* row = headerRow(header))
        row->addWidget(m_clear);
    return header;
}

QWidget* CalculatorView::buildPad() {
    auto* content = new QWidget;
    fill(content, kPadBackground);
    m_rowLayout = new QVBoxLayout(content);
    m_rowLayout->setContentsMargins(14, 12, 14, 12);
    m_rowLayout->setSpacing(2);
    m_rowLayout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    fill(scroll->viewport(), kPadBackground);
    return scroll;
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
    QList<CalculatorRow*> ordered;
    for (const CalcLine& line : m_tool.lines()) {
        if (CalculatorRow* row = m_rows.value(line.id))
            ordered.append(row);
    }
    return ordered;
}

void CalculatorView::linesChanged() {
    syncRows();
    // Keeps a blank line at the end to type the next calculation into.
    m_tool.addLine();
}

void CalculatorView::syncRows() {
    QHash<QUuid, CalculatorRow*> previous = m_rows;
    m_rows.clear();
    for (const CalcLine& line : m_tool.lines()) {
        CalculatorRow* row = previous.take(line.id);
        if (!row) {
            row = new CalculatorRow(line.id, m_resultColor);
            connect(row, &CalculatorRow::edited, this, &CalculatorView::edit);
            connect(row, &CalculatorRow::removeClicked, this,
                    [this](const QUuid& id) { m_tool.removeLine(id); });
            connect(row, &CalculatorRow::hoverEntered, this, [this](const QUuid& id) { setHovered(id); });
            connect(row, &CalculatorRow::hoverLeft, this, [this](const QUuid& id) {
                if (m_hovered == id)
                    setHovered(std::nullopt);
            });
        }
        m_rows.insert(line.id, row);
        m_rowLayout->removeWidget(row);
        m_rowLayout->insertWidget(m_rowLayout->count() - 1, row);
    }
    for (CalculatorRow* gone : std::as_const(previous)) {
        gone->hide();
        gone->deleteLater(); // may be the sender of this change
    }
    refresh();
}

void CalculatorView::refresh() {
    const QList<CalcLine>& lines = m_tool.lines();
    bool anyText = false;
    for (const CalcLine& line : lines) {
        anyText = anyText || !line.text.isEmpty();
        const bool onlyEmptyLine = lines.size() == 1 && line.text.isEmpty();
        m_rows.value(line.id)->show(line.text, CalculatorEvaluator::evaluate(line.text, m_tool.rates()),
                                    onlyEmptyLine ? QStringLiteral("Try 20 EUR in USD") : QString(),
                                    lines.size() >= 2 && m_hovered == line.id);
    }
    m_clear->setVisible(anyText);
    m_rateCount->setText(QStringLiteral("%1 rates").arg(m_tool.rates().size()));
}

void CalculatorView::edit(const QUuid& id, const QString& text) {
    QList<CalcLine> lines = m_tool.lines();
    for (CalcLine& line : lines) {
        if (line.id == id)
            line.text = text;
    }
    m_tool.setLines(lines);
}

void CalculatorView::setHovered(const std::optional<QUuid>& id) {
    if (m_hovered == id)
        return;
    m_hovered = id;
    refresh();
}
