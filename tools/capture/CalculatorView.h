#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

class AppState;
class CalculatorRow;
class CalculatorTool;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The calculator page: the pad of one-line fields with each line's result beside it, and the count of
// exchange rates. The pad always ends with a blank line to type the next calculation into.
class CalculatorView : public QWidget {
    Q_OBJECT
public:
    CalculatorView(CalculatorTool& tool, AppState& app, const QColor& resultColor, QWidget* parent = nullptr);

    QPushButton* clearButton() const { return m_clear; }
    QLabel* rateCount() const { return m_rateCount; }
    // Pad order.
    QList<CalculatorRow*> rows() const;

private:
    QWidget* buildHeader();
    QWidget* buildPad();
    QWidget* buildFooter();
    void linesChanged();
    void syncRows();
    void refresh();
    void edit(const QUuid& id, const QString& text);
    void setHovered(const std::optional<QUuid>& id);

    CalculatorTool& m_tool;
    AppState& m_app;
    QColor m_resultColor;
    std::optional<QUuid> m_hovered;
    QHash<QUuid, CalculatorRow*> m_rows;
    QVBoxLayout* m_rowLayout = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_rateCount = nullptr;
};
