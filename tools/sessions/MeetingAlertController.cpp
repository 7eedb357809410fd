#include "tools/sessions/MeetingAlertController.h"

#include "platform/x11/X11WindowHints.h"
#include "tools/sessions/MeetingAlertView.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

const QColor kAccent(10, 132, 255);

} // namespace

AlertPlacement alertPlacement(QScreen* primary, const QList<QScreen*>& screens) {
    QScreen* screen = primary ? primary : (screens.isEmpty() ? nullptr : screens.first());
    if (!screen)
        return {nullptr, QRect(0, 0, 1440, 900)};
    return {screen, screen->geometry()};
}

MeetingAlertController::MeetingAlertController(MeetingsTool& tool)
    : m_tool(tool) {}

MeetingAlertController::~MeetingAlertController() {
    delete m_window.data();
}

void MeetingAlertController::showAlert(const MeetingEvent& meeting) {
    closeAlert();
    const AlertPlacement placement =
        alertPlacement(QGuiApplication::primaryScreen(), QGuiApplication::screens());
    auto* window = new MeetingAlertView(m_tool, meeting, kAccent);
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(QStringLiteral("Meeting starting"));
    if (placement.screen && X11WindowHints::isAvailable()) {
        // xfwm4 and fluxbox keep a full-screen window over the others only while it has the focus (xfwm4
        // drops _NET_WM_STATE_ABOVE from it): a window activated later would cover the alert.
        X11WindowHints::keepOnTop(window);
        X11WindowHints::showFullScreenOnAllDesktops(window, placement.screen);
    } else {
        window->setGeometry(placement.geometry);
        window->show();
    }
    window->raise();
    window->activateWindow();
    m_window = window;
}

MeetingAlertView* MeetingAlertController::window() const {
    return m_window;
}

void MeetingAlertController::closeAlert() {
    if (!m_window)
        return;
    MeetingAlertView* window = m_window;
    m_window = nullptr;
    window->hide();
    // A button of this very window may be calling.
    window->deleteLater();
}
