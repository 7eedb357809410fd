#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QUuid>

#include <optional>
#include <utility>

class CalculatorRow;
class CalculatorTool;

// The calculator's pad: one row per line, each with its result. Only the lines in sight have a row (and
// the one being typed in, wherever it is), reused as the pad scrolls, so a pad of any length opens,
// scrolls and edits at once.
class CalculatorPad : public QAbstractScrollArea {
    Q_OBJECT
public:
    CalculatorPad(CalculatorTool& tool, const QColor& resultColor, QWidget* parent = nullptr);

    // The rows of the lines in sight, in pad order.
    QList<CalculatorRow*> rows() const;
    // Scrolls as little as brings the line at `index` whole into sight.
    void scrollToLine(qsizetype index);

    // The tool's lines changed.
    void linesChanged();
    // The tool's rates changed: every result is worked out again.
    void ratesChanged();

    // As tall as the lines, up to what a scroll area asks by default: 24 lines of its font.
    QSize sizeHint() const override;

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    int pitch() const { return m_rowHeight + kSpacing; }
    qint64 contentHeight() const;
    void updateScrollRange();
    // Indices [first, end) of the lines whose rows are at least partly in sight.
    std::pair<qsizetype, qsizetype> linesInSight() const;
    void layoutRows();
    CalculatorRow* newRow();
    void bind(CalculatorRow* row, qsizetype index);
    void showState(CalculatorRow* row);
    void setHovered(const std::optional<QUuid>& id);
    CalculatorRow* rowWithFocus() const;

    static constexpr int kMarginX = 14;
    static constexpr int kMarginY = 12;
    static constexpr int kSpacing = 2;

    CalculatorTool& m_tool;
    QColor m_resultColor;
    int m_rowHeight = 0;
    int m_rowWidth = 0;
    int m_hintHeight = 0;
    std::optional<QUuid> m_hovered;
    // Line id to the row that shows it.
    QHash<QUuid, CalculatorRow*> m_bound;
    QList<CalculatorRow*> m_spare;
};
