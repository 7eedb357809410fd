#pragma once

#include <QColor>
#include <QWidget>

// A drawn battery: a 64 × 30 outline with its fill and a small tip.
class BatteryGlyph : public QWidget {
    Q_OBJECT
public:
    BatteryGlyph(double level, const QColor& color, QWidget* parent = nullptr);

    double level() const { return m_level; }
    void setLevel(double level);
    QColor color() const { return m_color; }
    // Width of the fill's frame, the 3-point inset included: at least 8 so an empty battery still
    // shows a sliver.
    double fillFrameWidth() const;

    QSize sizeHint() const override { return {69, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level;
    QColor m_color;
};
