#pragma once

#include "platform/screen/ScreenPicture.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

// A frameless window over one whole screen that paints the screen's frozen picture and takes the
// pointer and the keyboard: a drag selects a region (select), measures it in device pixels (ruler),
// or a click samples a pixel (pick). Escape cancels in every mode; other keys pass on. Another window of
// the application that takes the focus meanwhile gives it back: the keys follow the focus.
class MeasureOverlayView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { select, ruler, pick };

    static inline const QColor accent{0xFF, 0x37, 0x5F};

    MeasureOverlayView(Mode mode, const ScreenPicture& picture, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    const ScreenPicture& picture() const { return m_picture; }
    // Device pixels per logical pixel of the ruler's size; the picture's ratio unless set.
    qreal scale() const { return m_scale; }
    void setScale(qreal scale) { m_scale = scale; }
    std::optional<QRectF> selection() const;
    std::optional<QPointF> pointer() const { return m_pointer; }

    // Covers the picture's screen and stays above every window.
    void showOverScreen();
    // Holds the keyboard once the window is mapped.
    void takeKeyboard();

    // "W × H px" of a size in device pixels, each truncated toward zero.
    static QString sizeText(double width, double height);
    // The device pixels a logical selection covers: scaled by the ratio, rounded outward, kept in
    // the picture.
    static QRect cropRect(const QRectF& selection, qreal ratio, const QSize& pictureSize);
    // The picture's pixel under a logical point, clamped into the picture.
    static QPoint devicePixel(const QPointF& point, qreal ratio, const QSize& pictureSize);

signals:
    // select: a drag ended; the region in this window's logical coordinates.
    void selected(const QRectF& region);
    // ruler: a drag ended with a size of at least 2 × 2 device pixels.
    void measured(double width, double height);
    // pick: a left click sampled the frozen pixel.
    void sampled(const QColor& color);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grabKeyboardWhenMapped(int triesLeft);
    void takeFocusBack();
    QPointF clamped(const QPointF& point) const;
    void paintRuler(QPainter& painter);
    void paintSelection(QPainter& painter);
    void paintLoupe(QPainter& painter);

    Mode m_mode;
    ScreenPicture m_picture;
    qreal m_scale;
    std::optional<QPointF> m_pressAt;
    std::optional<QPointF> m_start;
    std::optional<QPointF> m_current;
    std::optional<QPointF> m_pointer;
    // The ruler's hint goes for good with the first drag.
    bool m_dragBegun = false;
};
