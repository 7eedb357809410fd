#include "tools/windows/SnapFlashWindow.h"

#include "platform/x11/X11WindowHints.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace {

constexpr int kFadeInMs = 100;
constexpr int kHoldMs = 350;
constexpr int kFadeOutMs = 280;
constexpr double kInset = 5;
constexpr double kRadius = 14;
constexpr double kStroke = 3;

// A rectangle of the desktop's pixels in Qt's logical coordinates, after the scale of the screen that
// holds its centre. Qt keeps a screen's top-left corner where its pixels start and scales from there.
QRect logicalRect(const QRect& pixels) {
    const QPointF centre = QRectF(pixels).center();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QPointF origin = screen->geometry().topLeft();
        const double ratio = screen->devicePixelRatio();
        if (!QRectF(origin, QSizeF(screen->geometry().size()) * ratio).contains(centre))
            continue;
        const auto logical = [&origin, ratio](const QPointF& p) {
            const QPointF point = origin + (p - origin) / ratio;
            return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
        };
        // Edges are rounded, not sizes, so the flash stays on the window's edges.
        const QPoint topLeft = logical(pixels.topLeft());
        const QPoint end = logical(QPointF(pixels.x() + pixels.width(), pixels.y() + pixels.height()));
        return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
    }
    return pixels;
}

} // namespace

SnapFlashWindow::SnapFlashWindow(const QColor& accent, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_accent(accent)
    , m_opacity(this, "windowOpacity") {
    setObjectName(QStringLiteral("snapFlash"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_fadeOut.setSingleShot(true);
    connect(&m_fadeOut, &QTimer::timeout, this, &SnapFlashWindow::fadeOut);
}

void SnapFlashWindow::flash(const QRect& pixels) {
    m_fadeOut.stop();
    m_opacity.stop();
    disconnect(&m_opacity, &QPropertyAnimation::finished, this, nullptr);
    setGeometry(logicalRect(pixels));
    updateMask();
    setWindowOpacity(0);
    // The window manager forgets the desktop of a hidden window: it is asked again at every showing.
    winId();
    X11WindowHints::showOnAllDesktops(windowHandle());
    show();
    raise();
    m_opacity.setDuration(kFadeInMs);
    m_opacity.setStartValue(0.0);
    m_opacity.setEndValue(1.0);
    m_opacity.start();
    // Counted from the start of the fade-in, not its end.
    m_fadeOut.start(kHoldMs);
}

void SnapFlashWindow::fadeOut() {
    m_opacity.stop();
    m_opacity.setDuration(kFadeOutMs);
    m_opacity.setStartValue(windowOpacity());
    m_opacity.setEndValue(0.0);
    connect(&m_opacity, &QPropertyAnimation::finished, this, &QWidget::hide, Qt::SingleShotConnection);
    m_opacity.start();
}

QPainterPath SnapFlashWindow::ring(double grow) const {
    QPainterPath path;
    const QRectF shape =
        QRectF(rect()).adjusted(kInset - grow, kInset - grow, -kInset + grow, -kInset + grow);
    path.addRoundedRect(shape, kRadius + grow, kRadius + grow);
    return path;
}

void SnapFlashWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ring(0), Theme::withOpacity(m_accent, 0.22));
    painter.strokePath(ring(0), QPen(m_accent, kStroke));
}

// Without a compositor a translucent window would hide what lies under it: only the ring shows.
void SnapFlashWindow::updateMask() {
    if (X11WindowHints::hasCompositor()) {
        clearMask();
        return;
    }
    const QRegion outer(ring(kStroke / 2).toFillPolygon().toPolygon());
    const QRegion inner(ring(-kStroke / 2).toFillPolygon().toPolygon());
    setMask(outer.subtracted(inner));
}
