#pragma once

#include <QFont>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

// The pad's monospaced face at a size in logical pixels.
QFont calculatorMonoFont(double pixelSize, QFont::Weight weight = QFont::Normal);

// One line of the calculator pad: the text field, the remove button while hovered, and the result.
// The pad reuses a row for another line as it scrolls.
class CalculatorRow : public QWidget {
    Q_OBJECT
public:
    explicit CalculatorRow(const QColor& resultColor, QWidget* parent = nullptr);

    // The line shown; null before the first.
    QUuid id() const { return m_id; }
    // The text whose result is shown.
    const QString& shownText() const { return m_text; }
    QLineEdit* field() const { return m_field; }
    QLabel* result() const { return m_result; }
    QAbstractButton* removeButton() const { return m_remove; }

    // Shows a line and its result; leaves the field alone when it already holds the text, so typing
    // keeps its cursor.
    void showLine(const QUuid& id, const QString& text, const std::optional<QString>& result);
    void showPlaceholder(const QString& placeholder);
    void showRemovable(bool removable);

signals:
    void edited(const QUuid& id, const QString& text);
    void removeClicked(const QUuid& id);
    void hoverEntered(const QUuid& id);
    void hoverLeft(const QUuid& id);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QUuid m_id;
    QString m_text;
    QLineEdit* m_field;
    QAbstractButton* m_remove;
    QLabel* m_result;
};
