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
class CalculatorRow : public QWidget {
    Q_OBJECT
public:
    CalculatorRow(const QUuid& id, const QColor& resultColor, QWidget* parent = nullptr);

    QUuid id() const { return m_id; }
    QLineEdit* field() const { return m_field; }
    QLabel* result() const { return m_result; }
    QAbstractButton* removeButton() const { return m_remove; }

    // Shows the line; leaves the field alone when it already holds the text, so typing keeps its cursor.
    void show(const QString& text, const std::optional<QString>& result, const QString& placeholder,
              bool removable);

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
    QLineEdit* m_field;
    QAbstractButton* m_remove;
    QLabel* m_result;
};
