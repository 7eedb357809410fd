#pragma once

#include <QAbstractButton>
#include <QColor>

// A 34-high choice button; chips side by side share their row's width equally. Clicking only emits
// clicked(): the caller changes the selection and calls setSelected.
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    Chip(const QString& label, bool isSelected, const QColor& tint, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    QColor m_tint;
};
