#pragma once

#include <QColor>
#include <QWidget>

// The panel's flat 0-to-1 slider, 16 px high across the width offered. A press or a drag anywhere on
// it emits moved() with the value under the pointer; the owner sets the value back from its model.
class VolumeSlider : public QWidget {
    Q_OBJECT
public:
    VolumeSlider(float value, const QColor& tint, QWidget* parent = nullptr);

    float value() const { return m_value; }
    void setValue(float value);
    QColor tint() const { return m_tint; }

    QSize sizeHint() const override { return {120, 16}; }
    QSize minimumSizeHint() const override { return {28, 16}; }

signals:
    void moved(float value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void track(double x);

    float m_value;
    QColor m_tint;
};
