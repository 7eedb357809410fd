#include "tools/input-audio/CleanModeOverlayController.h"

#include "platform/x11/X11WindowHints.h"
#include "tools/input-audio/CleanModeOverlayView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// A busy window manager maps a window well within this.
constexpr qint64 kMapWithinMs = 5000;

} // namespace

CleanModeOverlayController::CleanModeOverlayController(CleanModeTool& tool)
    : m_tool(tool) {}

CleanModeOverlayController::~CleanModeOverlayController() {
    hide();
}

void CleanModeOverlayController::show() {
    m_sinceShow.start();
    m_seen = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        auto* window = new CleanModeOverlayView(m_tool);
        window->setAttribute(Qt::WA_TranslucentBackground);
        // Over docks and panels too, and on whichever desktop the user switches to.
        X11WindowHints::showFullScreenOnAllDesktops(window, screen);
        window->activateWindow();
        m_windows.append(window);
    }
}

void CleanModeOverlayController::hide() {
    for (const QPointer<QWidget>& window : std::as_const(m_windows)) {
        if (!window)
            continue;
        window->hide();
        // Later: the click that ends the lock may still run inside this window.
        window->deleteLater();
    }
    m_windows.clear();
}

bool CleanModeOverlayController::isLost() {
    const QList<QWidget*> shown = windows();
    const bool seen = std::any_of(shown.cbegin(), shown.cend(), [](QWidget* window) {
        return X11WindowHints::isViewable(window->windowHandle());
    });
    m_seen = m_seen || seen;
    return !seen && (m_seen || m_sinceShow.elapsed() > kMapWithinMs);
}

QList<QWidget*> CleanModeOverlayController::windows() const {
    QList<QWidget*> result;
    for (const QPointer<QWidget>& window : m_windows) {
        if (window)
            result.append(window);
    }
    return result;
}
