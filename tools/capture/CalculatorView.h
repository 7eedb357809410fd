#pragma once

#include <QWidget>

class AppState;
class CalculatorPad;
class CalculatorRow;
class CalculatorTool;
class QLabel;
class QPushButton;

// The calculator page: the pad of one-line fields with each line's result beside it, and the count of
// exchange rates. The pad always ends with a blank line to type the next calculation into.
class CalculatorView : public QWidget {
    Q_OBJECT
public:
    CalculatorView(CalculatorTool& tool, AppState& app, const QColor& resultColor, QWidget* parent = nullptr);

    QPushButton* clearButton() const { return m_clear; }
    QLabel* rateCount() const { return m_rateCount; }
    // Says how much of the pad is saved, while it is too large to save whole.
    QLabel* notSavedNote() const { return m_notSaved; }
    CalculatorPad* pad() const { return m_pad; }
    // The rows of the lines in sight, in pad order.
    QList<CalculatorRow*> rows() const;

private:
    QWidget* buildHeader();
    QWidget* buildFooter();
    void linesChanged();
    void ratesChanged();
    void refreshClear();
    void refreshRateCount();
    void refreshNotSaved();

    CalculatorTool& m_tool;
    AppState& m_app;
    CalculatorPad* m_pad = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_rateCount = nullptr;
    QLabel* m_notSaved = nullptr;
};
