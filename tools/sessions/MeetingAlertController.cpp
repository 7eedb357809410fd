#include "tools/sessions/MeetingAlertController.h"

#include "platform/x11/X11WindowHints.h"
#include "platform/x11/XWaylandPointerSight.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingsTool.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <tuple>

namespace {

const QColor kAccent(10, 132, 255);

// Where the user looks: the monitor of the active window, else the pointer's (unless XWayland lost it
// to a native window).
QScreen* seenScreen() {
    if (QScreen* screen = X11WindowHints::screenOfActiveWindow())
        return screen;
    const QPoint pointer = QCursor::pos();
    return XWaylandPointerSight().sees(pointer) ? QGuiApplication::screenAt(pointer) : nullptr;
}

} // namespace

AlertPlacement alertPlacement(QScreen* seen, QScreen* primary, const QList<QScreen*>& screens) {
    QScreen* screen = seen ? seen : primary ? primary : (screens.isEmpty() ? nullptr : screens.first());
    if (!screen)
        return {nullptr, QRect(0, 0, 1440, 900)};
    return {screen, screen->geometry()};
}

MeetingAlertController::MeetingAlertController(MeetingsTool& tool)
    : m_tool(tool) {}

MeetingAlertController::~MeetingAlertController() {
    delete m_window.data();
}

void MeetingAlertController::openWindow(const MeetingEvent& meeting) {
    hideWindow();
    const AlertPlacement placement =
        alertPlacement(seenScreen(), QGuiApplication::primaryScreen(), QGuiApplication::screens());
    auto* window = new MeetingAlertView(m_tool, meeting, kAccent);
    // It never takes the keyboard: what the user types goes on to the window the user typed in, and only
    // a click answers the alert.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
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
    m_window = window;
}

MeetingAlertView* MeetingAlertController::window() const {
    return m_window;
}

void MeetingAlertController::hideWindow() {
    if (!m_window)
        return;
    MeetingAlertView* window = m_window;
    m_window = nullptr;
    window->hide();
    // A button of this very window may be calling.
    window->deleteLater();
}

void MeetingAlertController::showAlert(const MeetingEvent& meeting) {
    if (m_waitingIds.contains(meeting.id))
        removeWaiting(meeting.id);
    if (m_shown && m_shown->meeting.id == meeting.id)
        m_shown.reset();
    show({meeting, kFirstRank, m_given++});
}

bool MeetingAlertController::queueAlert(const MeetingEvent& meeting, int rank) {
    if (m_shown && m_shown->meeting.id == meeting.id) {
        m_shown->meeting = meeting;
        openWindow(meeting);
        return true;
    }
    // A flood of alerts may wait: only a meeting already waiting is looked for among them.
    if (m_waitingIds.contains(meeting.id))
        removeWaiting(meeting.id);
    Alert alert{meeting, rank, m_given++};
    if (m_shown && !comesBefore(alert, *m_shown)) {
        addWaiting(std::move(alert));
        return false;
    }
    show(std::move(alert));
    return true;
}

void MeetingAlertController::show(Alert alert) {
    if (m_shown)
        addWaiting(std::move(*m_shown));
    m_shown = std::move(alert);
    openWindow(m_shown->meeting);
}

void MeetingAlertController::closeAlert() {
    hideWindow();
    m_shown.reset();
    showNext();
}

void MeetingAlertController::showNext() {
    const QDateTime now = m_tool.now();
    QList<MeetingEvent> missed;
    m_waiting.removeIf([this, &now, &missed](const Alert& alert) {
        if (alert.meeting.end > now)
            return false;
        m_waitingIds.remove(alert.meeting.id);
        missed.append(alert.meeting);
        return true;
    });
    // Said on the page: an alert that waited in vain is not dropped without a trace.
    m_tool.noteMissed(missed);
    if (m_waiting.isEmpty())
        return;
    const auto next = std::min_element(m_waiting.begin(), m_waiting.end(),
                                       [this](const Alert& a, const Alert& b) { return comesBefore(a, b); });
    Alert alert = std::move(*next);
    m_waiting.erase(next);
    m_waitingIds.remove(alert.meeting.id);
    show(std::move(alert));
}

bool MeetingAlertController::withdraw(const QString& id) {
    if (m_shown && m_shown->meeting.id == id) {
        closeAlert();
        return true;
    }
    return m_waitingIds.contains(id) && removeWaiting(id);
}

void MeetingAlertController::addWaiting(Alert alert) {
    m_waitingIds.insert(alert.meeting.id);
    m_waiting.append(std::move(alert));
    if (m_window)
        m_window->updateTexts();
}

bool MeetingAlertController::removeWaiting(const QString& id) {
    m_waitingIds.remove(id);
    const bool removed = m_waiting.removeIf([&id](const Alert& alert) { return alert.meeting.id == id; }) > 0;
    if (m_window)
        m_window->updateTexts();
    return removed;
}

int MeetingAlertController::waitingCount() const {
    const QDateTime now = m_tool.now();
    return int(std::count_if(m_waiting.cbegin(), m_waiting.cend(),
                             [&now](const Alert& alert) { return alert.meeting.end > now; }));
}

QList<MeetingEvent> MeetingAlertController::waiting() const {
    QList<MeetingEvent> meetings;
    for (const Alert& alert : m_waiting)
        meetings.append(alert.meeting);
    return meetings;
}

bool MeetingAlertController::comesBefore(const Alert& a, const Alert& b) const {
    const QDateTime now = m_tool.now();
    const auto key = [&now](const Alert& alert) {
        const bool late = now.secsTo(alert.meeting.start) <= -MeetingsTool::kLateLimitSeconds;
        return std::tuple(late, alert.rank, alert.order);
    };
    return key(a) < key(b);
}
