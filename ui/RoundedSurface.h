#pragma once

#include <QColor>
#include <QWidget>

// A rounded rectangle behind a page's row or badge: a fill and, when `stroke` is not transparent, a
// 1-pixel outline. A negative radius draws a capsule.
class RoundedSurface : public QWidget {
    Q_OBJECT
public:
    RoundedSurface(const QColor& fill, const QColor& stroke, double radius, QWidget* parent = nullptr);

    void setColors(const QColor& fill, const QColor& stroke);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_stroke;
    double m_radius;
};
