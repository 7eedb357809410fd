#include "tools/windows/NotchController.h"

#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WorkArea.h"
#include "platform/x11/XWaylandPointerSight.h"
#include "tools/windows/NotchPanelView.h"
#include "tools/windows/NotchTool.h"
#include "ui/ScreenOverlay.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kCollapseMargin = 6;
constexpr double kZoneWidthWithoutNotch = 210;
constexpr double kPlacementTolerance = 0.5;

QRect areaOf(const QScreen& screen) {
    return NotchController::hangingArea(screen.geometry(), X11WorkArea::of(screen));
}

} // namespace

NotchController::NotchController(NotchTool& tool, QObject* parent)
    : QObject(parent)
    , m_tool(&tool) {
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &NotchController::poll);
}

NotchController::~NotchController() {
    delete m_window;
    delete m_leaving;
}

NotchPanelView* NotchController::window() const {
    return m_window;
}

QScreen* NotchController::mainScreen() {
    return X11WindowHints::isAvailable() ? QGuiApplication::primaryScreen() : nullptr;
}

QRect NotchController::hangingArea(const QRect& screenGeometry, const QRect& availableGeometry) {
    QRect area = screenGeometry;
    area.setTop(std::max(screenGeometry.top(), availableGeometry.top()));
    return area;
}

QRect NotchController::windowFrame(const QRect& area) {
    // A screen of few logical pixels (a small one, or a large scale) is narrower than the window.
    const int width = std::min(kWindowWidth, area.width());
    const double midX = area.x() + area.width() / 2.0;
    return QRect(int(std::lround(midX - width / 2.0)), area.y(), width, kWindowHeight);
}

QRectF NotchController::expandZone(const NotchDisplayMetrics& metrics, const QRect& area) {
    const double width = metrics.hasNotch() ? metrics.notchGapWidth : kZoneWidthWithoutNotch;
    const double height = std::clamp(metrics.menuBarHeight, 26.0, 34.0) + 4;
    const double midX = area.x() + area.width() / 2.0;
    return QRectF(midX - width / 2, area.y(), width, height);
}

QRectF NotchController::collapseArea(const QRect& windowGeometry, const QSizeF& panelSize) {
    const double width = std::min<double>(panelSize.width(), windowGeometry.width());
    const QRectF panel(windowGeometry.x() + (windowGeometry.width() - width) / 2, windowGeometry.y(), width,
                       std::min<double>(panelSize.height(), windowGeometry.height()));
    return panel.adjusted(-kCollapseMargin, -kCollapseMargin, kCollapseMargin, kCollapseMargin);
}

bool NotchController::contains(const QRectF& rect, const QPointF& point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

bool NotchController::needsPlacing(const QRectF& current, const QRectF& target) {
    return std::abs(current.x() - target.x()) > kPlacementTolerance ||
           std::abs(current.y() - target.y()) > kPlacementTolerance ||
           std::abs(current.width() - target.width()) > kPlacementTolerance ||
           std::abs(current.height() - target.height()) > kPlacementTolerance;
}

void NotchController::show() {
    if (m_window || !m_tool)
        return;
    QScreen* screen = mainScreen();
    if (!screen)
        return;
    m_state.setMetrics(NotchDisplayMetrics::of(*screen));
    auto* view = new NotchPanelView(*m_tool, m_state);
    // Above every managed window, including docks and full-screen ones, on every desktop; never focused.
    view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                         Qt::WindowDoesNotAcceptFocus);
    view->setGeometry(windowFrame(areaOf(*screen)));
    view->winId();
    m_window = view;
    // A panel still unfolded from before takes clicks until the first poll folds it.
    setClickThrough(!m_state.expanded());
    view->show();
    view->raise();
    startPolling();
}

void NotchController::hide() {
    m_pollTimer.stop();
    m_covered = false;
    if (!m_window)
        return;
    m_window->hide();
    m_window->stopAnimation();
    delete m_leaving;
    m_leaving = m_window;
    m_leaving->deleteLater();
    m_window = nullptr;
}

void NotchController::startPolling() {
    m_pollTimer.start();
    poll();
}

void NotchController::poll() {
    if (!m_window)
        return;
    QScreen* screen = mainScreen();
    if (!screen)
        return;
    const QPoint pointer = QCursor::pos();
    // Over a native Wayland window the pointer's place is the last one XWayland saw, maybe in the panel.
    const bool seen = m_pointerSight.sees(pointer);
    // Asked once a tick: with several monitors it takes a round trip to the X server.
    const QRect available = X11WorkArea::of(*screen);
    m_state.setMetrics(NotchDisplayMetrics::of(screen->geometry(), available));
    const QRect area = hangingArea(screen->geometry(), available);
    placeWindow(area);
    // Unfolding raises the panel, which would then cover the frozen screen or the alert the user is
    // looking at.
    if (stayUnderFullScreenWindows() || !shownScreenOverlays().isEmpty()) {
        setExpanded(false);
    } else if (m_state.expanded()) {
        const QSizeF panel = NotchPanelView::expandedSize(m_window->modules(), m_state.metrics());
        if (!seen || !contains(collapseArea(m_window->geometry(), panel), pointer))
            setExpanded(false);
    } else if (seen && contains(expandZone(m_state.metrics(), area), pointer)) {
        setExpanded(true);
    }
}

void NotchController::setExpanded(bool expanded) {
    if (!m_window || m_state.expanded() == expanded)
        return;
    m_state.setExpanded(expanded);
    setClickThrough(!expanded);
    if (expanded)
        m_window->raise();
}

bool NotchController::stayUnderFullScreenWindows() {
    QWindow* own = m_window->windowHandle();
    QList<QWindow*> covering;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window != own && window->isVisible() && (window->windowStates() & Qt::WindowFullScreen))
            covering.append(window);
    }
    if (!covering.isEmpty()) {
        // The window manager stacks its windows under ours, which it does not manage: this one has to
        // step down itself, and again whenever something raised it.
        X11WindowHints::stackUnder(own, covering);
        m_covered = true;
    } else if (std::exchange(m_covered, false)) {
        m_window->raise();
    }
    return m_covered;
}

void NotchController::placeWindow(const QRect& area) {
    const QRect target = windowFrame(area);
    if (needsPlacing(m_window->geometry(), target))
        m_window->setGeometry(target);
}

// On the window, not the widget: QWidget::setWindowFlags would hide it. Qt gives the X window an empty
// input shape, so the server hands clicks to whatever lies below.
void NotchController::setClickThrough(bool through) {
    if (QWindow* handle = m_window->windowHandle())
        handle->setFlag(Qt::WindowTransparentForInput, through);
}
