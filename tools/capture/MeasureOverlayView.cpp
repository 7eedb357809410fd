/*
 * Covers one screen with its frozen picture and turns the mouse into one result by mode: a size
 * for the ruler, a region for select, a colour for pick. In the two drag modes a press stores a
 * point, movement makes a selection of it and the release reports it. Nothing here closes the view
 * after a signal, so the listener has to end it. Points are kept in widget coordinates and become
 * device pixels through the picture's ratio. The focus and key code keeps Escape working while
 * other windows of the application have the focus.
 */
#include "tools/capture/MeasureOverlayView.h"

#include "ui/Fonts.h"
#include "ui/ScreenOverlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinDevicePixels = 2.0;
// With 50 tries left at the start, the waits between grabs add up to 50 × 20 ms, about one second.
constexpr int kGrabRetryMs = 20;
constexpr int kGrabTries = 50;
// An odd count leaves one pixel in the middle: 11 / 2 is 5, with five pixels on either side of it.
constexpr int kLoupePixels = 11;
constexpr int kLoupeZoom = 10;

QFont monoFont(double pixelSize) {
    QFont font = uiFont(pixelSize, QFont::DemiBold);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

MeasureOverlayView::MeasureOverlayView(Mode mode, const ScreenPicture& picture, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_picture(picture)
    , m_scale(picture.devicePixelRatio) {
    // An X11 window manager leaves such a window alone and so does not give it the focus either,
    // which is why showOverScreen activates it and takeKeyboard grabs the keyboard.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    markAsScreenOverlay(*this);
    // Asked when another window of ours has the focus, not when this one loses it: in between, under
    // load, no window of the application is active yet.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused && focused != windowHandle())
            QTimer::singleShot(0, this, &MeasureOverlayView::takeFocusBack);
    });
    // Installed on the application, so that events for its other windows pass through eventFilter
    // too. Qt drops the filter when this view is destroyed.
    qApp->installEventFilter(this);
}

// The server sends every key here under the grab, but Qt hands it to whichever of its windows has the
// focus, and the desktop may refuse the focus back for a while: a key meant for another window of
// ours comes here.
bool MeasureOverlayView::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    // Qt delivers a key to the QWindow first and to a widget after that. Only the window stage is
    // caught, so the event sent on below, whose target is this widget, passes this test and is not
    // redirected again.
    if (!key || !watched->isWindowType() || !isVisible())
        return QWidget::eventFilter(watched, event);
    const QList<QWidget*> overlays = shownScreenOverlays();
    // A key that already goes to a shown overlay, this one or another, takes its normal way.
    if (std::any_of(overlays.cbegin(), overlays.cend(),
                    [watched](const QWidget* overlay) { return overlay->windowHandle() == watched; }))
        return QWidget::eventFilter(watched, event);
    QCoreApplication::sendEvent(this, event);
    return true;
}

std::optional<QRectF> MeasureOverlayView::selection() const {
    if (!m_start || !m_current)
        return std::nullopt;
    // A drag up or to the left has negative sides until normalised: from (50, 40) to (10, 20)
    // becomes 40 by 20 at (10, 20).
    return QRectF(*m_start, *m_current).normalized();
}

void MeasureOverlayView::showOverScreen() {
    if (m_picture.screen) {
        setScreen(m_picture.screen);
        setGeometry(m_picture.screen->geometry());
    }
    show();
    raise();
    activateWindow();
}

void MeasureOverlayView::takeKeyboard() {
    grabKeyboardWhenMapped(kGrabTries);
}

// A grab fails until the server has mapped the window; without one a click without movement ends.
void MeasureOverlayView::grabKeyboardWhenMapped(int triesLeft) {
    // A view hidden in the meantime ends the chain of retries here.
    if (!isVisible() || !windowHandle())
        return;
    if (windowHandle()->setKeyboardGrabEnabled(true) || triesLeft <= 0)
        return;
    QTimer::singleShot(kGrabRetryMs, this, [this, triesLeft] { grabKeyboardWhenMapped(triesLeft - 1); });
}

// The server still sends the keys here under the grab, but Qt hands them to its focused window.
// Another program's window gets none of them, and another overlay cancels as this one does.
void MeasureOverlayView::takeFocusBack() {
    const QWidget* active = QApplication::activeWindow();
    if (!isVisible() || !active || isScreenOverlay(active))
        return;
    raise();
    activateWindow();
}

QString MeasureOverlayView::sizeText(double width, double height) {
    // Fractions are cut, not rounded: 99.9 shows as 99.
    return QStringLiteral("%1 × %2 px").arg(qint64(std::trunc(width))).arg(qint64(std::trunc(height)));
}

// Rounds outwards, so that each pixel the selection touches is kept. At ratio 1.5, left 10.3 and
// right 20.2 become 15.45 and 30.3, which gives columns 15 to 30. The corner form of QRect
// includes its last pixel, hence the - 1. A selection wholly outside the picture gives an empty
// rectangle.
QRect MeasureOverlayView::cropRect(const QRectF& selection, qreal ratio, const QSize& pictureSize) {
    const int left = int(std::floor(selection.left() * ratio));
    const int top = int(std::floor(selection.top() * ratio));
    const int right = int(std::ceil(selection.right() * ratio));
    const int bottom = int(std::ceil(selection.bottom() * ratio));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(QRect(QPoint(), pictureSize));
}

QPoint MeasureOverlayView::devicePixel(const QPointF& point, qreal ratio, const QSize& pictureSize) {
    const int x = int(std::floor(point.x() * ratio));
    const int y = int(std::floor(point.y() * ratio));
    // A point on the far edge lands one past the last pixel: 1920 in a picture 1920 wide becomes
    // 1919. The picture must not be empty, because std::clamp needs an upper bound no lower than
    // the lower one.
    return {std::clamp(x, 0, pictureSize.width() - 1), std::clamp(y, 0, pictureSize.height() - 1)};
}

// The far edge itself is allowed, so a drag across the whole screen measures its full width.
QPointF MeasureOverlayView::clamped(const QPointF& point) const {
    // A drag stays on its own screen.
    return {std::clamp(point.x(), 0.0, double(width())), std::clamp(point.y(), 0.0, double(height()))};
}

void MeasureOverlayView::mousePressEvent(QMouseEvent* event) {
    if (m_mode == Mode::pick) {
        if (event->button() == Qt::LeftButton) {
            // A pick is made on the press, and the release after it is ignored. The colour comes
            // from the frozen picture, not from what the screen shows by now.
            const QPoint pixel =
                devicePixel(event->position(), m_picture.devicePixelRatio, m_picture.image.size());
            emit sampled(m_picture.image.pixelColor(pixel));
        } else if (event->button() == Qt::RightButton) {
            emit cancelled();
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Only the press point is set. m_start waits for the first move with the button held, so a
    // plain click paints no box, and the old box goes at the next repaint.
    m_pressAt = clamped(event->position());
    m_start.reset();
    m_current.reset();
}

void MeasureOverlayView::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = clamped(event->position());
    if (m_pressAt && (event->buttons() & Qt::LeftButton)) {
        if (!m_start)
            m_start = m_pressAt;
        // Stays set after the release, so the hint does not come back once a drag has begun.
        m_dragBegun = true;
        m_current = m_pointer;
    }
    update();
}

void MeasureOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_mode == Mode::pick || event->button() != Qt::LeftButton || !m_pressAt)
        return;
    // Without a move there is no m_start, so the press point stands in; a click released on the
    // same spot has no size and cancels.
    const QPointF start = m_start.value_or(*m_pressAt);
    const QPointF end = clamped(event->position());
    // Cleared before a signal goes out, so another release cannot report the same drag again.
    m_pressAt.reset();
    if (m_mode == Mode::ruler) {
        // Widget units times the ratio give device pixels: 100 at 1.5 is 150. Both sides must
        // reach the minimum, so a flat drag of 300 by 1 cancels.
        const double w = std::abs(end.x() - start.x()) * m_scale;
        const double h = std::abs(end.y() - start.y()) * m_scale;
        if (w < kMinDevicePixels || h < kMinDevicePixels)
            emit cancelled();
        else
            emit measured(w, h);
        return;
    }
    // The region stays in widget coordinates, the form cropRect takes. Any size above zero on both
    // sides counts, with no minimum as for the ruler.
    const QRectF region = QRectF(start, end).normalized();
    if (region.width() <= 0 || region.height() <= 0)
        emit cancelled();
    else
        emit selected(region);
}

void MeasureOverlayView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit cancelled();
        return;
    }
    event->ignore();
}

void MeasureOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The target is in widget units and the picture in device pixels: at ratio 1.5, a picture 2880
    // wide fills a widget 1920 wide.
    painter.drawImage(QRectF(rect()), m_picture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (m_mode) {
    case Mode::ruler:
        paintRuler(painter);
        break;
    case Mode::select:
        paintSelection(painter);
        break;
    case Mode::pick:
        paintLoupe(painter);
        break;
    }
}

void MeasureOverlayView::paintRuler(QPainter& painter) {
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.06 * 255)));
    if (const std::optional<QRectF> box = selection()) {
        painter.setPen(QPen(accent, 1.5));
        QColor fill = accent;
        fill.setAlphaF(0.10F);
        painter.setBrush(fill);
        painter.drawRect(*box);
        const QString label = sizeText(box->width() * m_scale, box->height() * m_scale);
        const QFont font = monoFont(12);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(label) + 18, metrics.height() + 8);
        // Placed by a fixed offset from the centre of the box, not by its own size, so a longer
        // label grows to the right.
        const QRectF pill(QPointF(box->center().x() - 50, box->center().y() - 12), size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(pill, 6, 6);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, label);
    }
    if (!m_dragBegun) {
        const QString hint = QStringLiteral("Drag to measure · Esc to cancel");
        const QFont font = uiFont(14, QFont::Medium);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(hint) + 32, metrics.height() + 16);
        const QRectF capsule(QPointF((width() - size.width()) / 2, height() - 60 - size.height()), size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, qRound(0.7 * 255)));
        painter.drawText(capsule, Qt::AlignCenter, hint);
    }
}

void MeasureOverlayView::paintSelection(QPainter& painter) {
    // Two nested rectangles in one path: the default odd-even fill leaves the inner one out, so
    // the selected part keeps its full brightness.
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    const std::optional<QRectF> box = selection();
    if (box)
        dim.addRect(*box);
    painter.fillPath(dim, QColor(0, 0, 0, 90));
    if (box) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*box);
    }
}

void MeasureOverlayView::paintLoupe(QPainter& painter) {
    if (!m_pointer)
        return;
    const QPoint centre = devicePixel(*m_pointer, m_picture.devicePixelRatio, m_picture.image.size());
    const int half = kLoupePixels / 2;
    // At the border, copy pads what lies outside the picture with zero pixels. The patch keeps its
    // full size and the pixel under the pointer stays in the middle.
    const QImage patch =
        m_picture.image.copy(centre.x() - half, centre.y() - half, kLoupePixels, kLoupePixels);
    const double side = kLoupePixels * kLoupeZoom;
    // Sits 16 to the right of and below the pointer, and flips over on each axis where it would
    // leave the widget. With a width of 1920 and the pointer at x 1850 the right edge would be
    // 1976, so it moves to 1834.
    QRectF loupe(*m_pointer + QPointF(16, 16), QSizeF(side, side));
    if (loupe.right() > width())
        loupe.moveRight(m_pointer->x() - 16);
    if (loupe.bottom() > height())
        loupe.moveBottom(m_pointer->y() - 16);
    painter.save();
    // Smoothing would blend neighbouring pixels; without it each one is a plain square, 10 units
    // wide.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QPainterPath clip;
    clip.addEllipse(loupe);
    painter.setClipPath(clip);
    painter.drawImage(loupe, patch);
    // Starts 5 × 10 = 50 units in, around the pixel a click would sample, since both come from
    // devicePixel.
    const QRectF middle(loupe.topLeft() + QPointF(half * kLoupeZoom, half * kLoupeZoom),
                        QSizeF(kLoupeZoom, kLoupeZoom));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(middle);
    painter.restore();
    // Drawn after restore has dropped the clip, which would cut off the outer half of the ring.
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(loupe);
}
