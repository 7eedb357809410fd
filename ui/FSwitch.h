#pragma once

#include <QAbstractButton>
#include <QColor>

// A switch that shows `isOn` and, when flipped, asks its owner through switched() with the new value.
// It does not change what it shows by itself: the owner sets it from the model again, so a refused
// change springs back. Laid out at the platform size and drawn at a fraction of it (0.85 unless set)
// about its centre.
class FSwitch : public QAbstractButton {
    Q_OBJECT
public:
    FSwitch(bool isOn, const QColor& tint, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    void setDrawnScale(double scale);

    QSize sizeHint() const override { return {38, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void switched(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on;
    QColor m_tint;
    double m_drawnScale = 0.85;
};
