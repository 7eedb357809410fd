/*
 * Shows a list of any length with a handful of row widgets. The scroll bar's value is a pixel
 * offset into the content, and since rows share one height, plain division tells which line
 * indices are in sight. layoutRows binds a row to each of those, drawing on m_spare and returning
 * what scrolled away. Edits and removals go from a row's signals to the tool; the pad itself keeps
 * no text and has to be told through linesChanged or ratesChanged when the tool's data moves on.
 */
#include "tools/capture/CalculatorPad.h"

#include "tools/capture/CalculatorEvaluator.h"
#include "tools/capture/CalculatorRow.h"
#include "tools/capture/CalculatorTool.h"

#include <QEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

const QColor kPadBackground{0x14, 0x14, 0x17};

// Walks the whole pad, so layoutRows asks it just for a row that has focus.
bool holds(const QList<CalcLine>& lines, const QUuid& id) {
    return std::any_of(lines.begin(), lines.end(), [&id](const CalcLine& line) { return line.id == id; });
}

} // namespace

CalculatorPad::CalculatorPad(CalculatorTool& tool, const QColor& resultColor, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_tool(tool)
    , m_resultColor(resultColor) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Window, not the scroll area's Base: the rows inherit it, and their labels draw in WindowText.
    viewport()->setBackgroundRole(QPalette::Window);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, kPadBackground);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);

    // One row is built to measure. pitch() rests on its height, so this has to come before
    // linesChanged; the row then waits in m_spare for the first layout.
    CalculatorRow* first = newRow();
    m_rowHeight = first->minimumHeight();
    m_rowWidth = first->sizeHint().width();
    m_spare.append(first);
    linesChanged();
}

QList<CalculatorRow*> CalculatorPad::rows() const {
    QList<CalculatorRow*> inSight;
    const auto [first, end] = linesInSight();
    // Relies on the last layout matching the tool's present lines; a line not yet laid out would
    // give a null row.
    for (qsizetype i = first; i < end; ++i)
        inSight.append(m_bound.value(m_tool.lines().at(i).id));
    return inSight;
}

void CalculatorPad::scrollToLine(qsizetype index) {
    QScrollBar* bar = verticalScrollBar();
    const qint64 top = kMarginY + index * pitch();
    if (top < bar->value())
        bar->setValue(int(top));
    else if (top + m_rowHeight > bar->value() + viewport()->height())
        bar->setValue(int(std::min<qint64>(top + m_rowHeight - viewport()->height(), INT_MAX)));
}

void CalculatorPad::linesChanged() {
    // The range comes first: a shorter pad can pull the bar's value back, and layoutRows works
    // from that value.
    updateScrollRange();
    layoutRows();
    // The parent layout is bothered only when the preferred height really differs, not on each
    // keystroke.
    if (sizeHint().height() != m_hintHeight) {
        m_hintHeight = sizeHint().height();
        updateGeometry();
    }
}

QSize CalculatorPad::sizeHint() const {
    const int line = fontMetrics().height();
    return QSize(m_rowWidth + 2 * kMarginX, int(std::min<qint64>(contentHeight(), 24 * line)))
        .boundedTo(QSize(36 * line, 24 * line));
}

qint64 CalculatorPad::contentHeight() const {
    // Each line brings a spacing with it, but none follows the last. Three rows of 30 make 24 + 3
    // * 32 - 2 = 118. The sum is 64-bit because a long pad can exceed an int.
    return 2 * kMarginY + qint64(m_tool.lines().size()) * pitch() - kSpacing;
}

void CalculatorPad::ratesChanged() {
    // Bound rows are enough, since bind evaluates afresh whenever a row takes on a line. Id and
    // text stay the same, so the fields keep their cursors.
    for (CalculatorRow* row : std::as_const(m_bound))
        row->showLine(row->id(), row->shownText(),
                      CalculatorEvaluator::evaluate(row->shownText(), m_tool.rates()));
}

bool CalculatorPad::viewportEvent(QEvent* event) {
    // A new viewport size changes the scroll range, the lines in sight and the row width.
    if (event->type() == QEvent::Resize)
        linesChanged();
    return QAbstractScrollArea::viewportEvent(event);
}

void CalculatorPad::scrollContentsBy(int, int) {
    // The deltas are not needed: rows are placed from the bar's absolute value.
    layoutRows();
}

// Tab walks the pad's lines in order and brings the next one into sight.
bool CalculatorPad::focusNextPrevChild(bool next) {
    if (const CalculatorRow* from = rowWithFocus()) {
        const QList<CalcLine>& lines = m_tool.lines();
        const auto at = std::find_if(lines.begin(), lines.end(),
                                     [from](const CalcLine& line) { return line.id == from->id(); });
        const qsizetype target = (at - lines.begin()) + (next ? 1 : -1);
        if (at != lines.end() && target >= 0 && target < lines.size()) {
            // Moving the bar lays the rows out before this returns, so the target line has its row
            // by the lookup below.
            scrollToLine(target);
            if (CalculatorRow* to = m_bound.value(lines[target].id)) {
                to->field()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    // Reached at either end of the pad, where Tab moves on to the neighbouring widget.
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void CalculatorPad::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    // A pad shorter than the viewport gets the range 0 to 0, and a very long one is capped at what
    // the bar's int can hold.
    bar->setRange(0, int(std::clamp<qint64>(contentHeight() - viewport()->height(), 0, INT_MAX)));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(pitch());
}

std::pair<qsizetype, qsizetype> CalculatorPad::linesInSight() const {
    const qint64 top = verticalScrollBar()->value();
    const qint64 count = m_tool.lines().size();
    const qint64 first = std::clamp<qint64>((top - kMarginY) / pitch(), 0, count);
    const qint64 end = std::clamp<qint64>((top + viewport()->height() - kMarginY) / pitch() + 1, 0, count);
    return {qsizetype(first), qsizetype(end)};
}

void CalculatorPad::layoutRows() {
    const QList<CalcLine>& lines = m_tool.lines();
    const qint64 top = verticalScrollBar()->value();
    const auto [first, end] = linesInSight();

    // Rows are sorted into three groups before any is reused: those whose line is still in sight
    // keep it, the rest are released, and then the lines without a row are served from the
    // released ones.
    QHash<QUuid, CalculatorRow*> previous = std::exchange(m_bound, {});
    QList<qsizetype> unbound;
    for (qsizetype i = first; i < end; ++i) {
        if (CalculatorRow* row = previous.take(lines[i].id))
            m_bound.insert(lines[i].id, row);
        else
            unbound.append(i);
    }
    for (CalculatorRow* row : std::as_const(previous)) {
        // The line being typed in keeps its row out of sight, with its cursor and the keyboard.
        if (row->field()->hasFocus() && holds(lines, row->id())) {
            // Moved away instead of hidden, because a hidden widget loses the keyboard focus.
            // Staying in m_bound also lets rowWithFocus find it.
            m_bound.insert(row->id(), row);
            row->move(kMarginX, -2 * m_rowHeight);
        } else {
            row->hide();
            m_spare.append(row);
        }
    }
    for (qsizetype i : std::as_const(unbound))
        bind(m_spare.isEmpty() ? newRow() : m_spare.takeLast(), i);

    const int width = viewport()->width() - 2 * kMarginX;
    for (qsizetype i = first; i < end; ++i) {
        CalculatorRow* row = m_bound.value(lines[i].id);
        // The tool's text has moved on since the row last showed it, as after a keystroke, so the
        // result is worked out again. Rows bound just above already match and are not evaluated
        // twice.
        if (row->shownText() != lines[i].text)
            bind(row, i);
        row->setGeometry(kMarginX, int(kMarginY + i * pitch() - top), width, m_rowHeight);
        showState(row);
        row->show();
    }
}

CalculatorRow* CalculatorPad::newRow() {
    // The viewport owns the row. The handlers take the id from the signal, never from the time of
    // creation, because the row will serve other lines.
    auto* row = new CalculatorRow(m_resultColor, viewport());
    row->hide();
    connect(row, &CalculatorRow::edited, this,
            [this](const QUuid& id, const QString& text) { m_tool.setText(id, text); });
    connect(row, &CalculatorRow::removeClicked, this, [this](const QUuid& id) { m_tool.removeLine(id); });
    connect(row, &CalculatorRow::hoverEntered, this, [this](const QUuid& id) { setHovered(id); });
    connect(row, &CalculatorRow::hoverLeft, this, [this](const QUuid& id) {
        // When the pointer moves between rows, the new row may already have reported itself; a
        // leave from the old one must not clear that.
        if (m_hovered == id)
            setHovered(std::nullopt);
    });
    return row;
}

void CalculatorPad::bind(CalculatorRow* row, qsizetype index) {
    const CalcLine& line = m_tool.lines().at(index);
    row->showLine(line.id, line.text, CalculatorEvaluator::evaluate(line.text, m_tool.rates()));
    m_bound.insert(line.id, row);
}

void CalculatorPad::showState(CalculatorRow* row) {
    const QList<CalcLine>& lines = m_tool.lines();
    const bool onlyEmptyLine = lines.size() == 1 && lines.first().text.isEmpty();
    row->showPlaceholder(onlyEmptyLine ? QStringLiteral("Try 20 EUR in USD") : QString());
    // The sole line offers no button, and a row reused for another line loses the one it had.
    row->showRemovable(lines.size() >= 2 && m_hovered == row->id());
}

void CalculatorPad::setHovered(const std::optional<QUuid>& id) {
    if (m_hovered == id)
        return;
    m_hovered = id;
    for (CalculatorRow* row : std::as_const(m_bound))
        showState(row);
}

CalculatorRow* CalculatorPad::rowWithFocus() const {
    for (CalculatorRow* row : m_bound) {
        if (row->field()->hasFocus())
            return row;
    }
    return nullptr;
}
