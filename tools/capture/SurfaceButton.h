#pragma once

#include <QAbstractButton>
#include <QColor>

class QBoxLayout;

// A plain button whose label is a layout of the caller's widgets on a rounded fill; the whole
// rectangle takes clicks. A transparent fill draws nothing behind the label.
class SurfaceButton : public QAbstractButton {
    Q_OBJECT
public:
    SurfaceButton(QBoxLayout* label, const QColor& fill, double radius, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
};
