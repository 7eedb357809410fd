#pragma once

#include <QColor>
#include <QWidget>

// An 18 × 18 ring: thick in the tint when selected, thin and faint otherwise.
class RadioDot : public QWidget {
    Q_OBJECT
public:
    RadioDot(bool selected, const QColor& tint, QWidget* parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    QColor m_tint;
};
