#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

// A 34 × 24 picture of a zone: a faint box with the zone drawn in the accent, from a unit rectangle
// (fractions of the box, y from the top), at least 3 pixels each way.
class ZoneGlyph : public QWidget {
    Q_OBJECT
public:
    ZoneGlyph(const QRectF& zone, const QColor& accent, QWidget* parent = nullptr);

    QRectF zone() const { return m_zone; }
    // The accent rectangle within a box of the given size.
    static QRectF zoneRect(const QRectF& zone, const QSizeF& box);

    QSize sizeHint() const override { return {34, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF m_zone;
    QColor m_accent;
};
