#include "shell/PanelController.h"

#include "app/AppState.h"
#include "platform/screen/DesktopCapture.h"
#include "platform/screen/ScreenGrabber.h"
#include "platform/windows/WindowActivation.h"
#include "platform/x11/X11InputPassThrough.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WorkArea.h"
#include "shell/RootView.h"
#include "shell/TrayIcon.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/smart-notes/SmartNotesTool.h"
#include "ui/ScreenOverlay.h"
#include "ui/Theme.h"
#include "ui/ThinScrollBar.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int kPanelWidth = 360;
// A click on the tray icon while the panel is open first takes focus from the panel; that click
// must close it, not reopen it.
constexpr qint64 kReopenGuardMs = 300;
// Room for a desktop's top bar and a dock where the platform does not say where its bars are.
constexpr int kUnknownBarsMargin = 96;

bool isNativeWayland() {
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

// The screen's height left to windows. A native Wayland client is told no work area (the available
// area is the whole screen) while the desktop still places it below its bars.
int usableHeight(const QScreen& screen) {
    const QRect available = X11WorkArea::of(screen);
    if (isNativeWayland() && available == screen.geometry())
        return available.height() - kUnknownBarsMargin;
    return available.height();
}

} // namespace

QPoint panelPosition(const QRect& icon, const QSize& panel, const QRect& screen) {
    int x = icon.x() + icon.width() / 2 - panel.width() / 2;
    x = qBound(screen.left(), x, qMax(screen.left(), screen.right() + 1 - panel.width()));
    const bool iconAtTop = icon.center().y() < screen.center().y();
    int y = iconAtTop ? icon.bottom() + 1 : icon.top() - panel.height();
    y = qBound(screen.top(), y, qMax(screen.top(), screen.bottom() + 1 - panel.height()));
    return {x, y};
}

namespace {

std::array<QRect, 2> reservedBars(const QRect& screen, const QRect& available) {
    return {
        QRect(screen.left(), screen.top(), screen.width(), available.top() - screen.top()),
        QRect(screen.left(), available.bottom() + 1, screen.width(), screen.bottom() - available.bottom())};
}

} // namespace

bool isOnReservedBar(const QPoint& pointer, const QRect& screen, const QRect& available) {
    const std::array<QRect, 2> bars = reservedBars(screen, available);
    return std::any_of(bars.begin(), bars.end(), [&](const QRect& bar) { return bar.contains(pointer); });
}

QRect trayIconGuess(const QPoint& pointer, const QRect& screen, const QRect& available) {
    const QRect atPointer(pointer, QSize(1, 1));
    if (isOnReservedBar(pointer, screen, available))
        return atPointer;
    for (const QRect& bar : reservedBars(screen, available)) {
        if (!bar.isEmpty())
            return QRect(bar.right() + 1 - bar.height(), bar.top(), bar.height(), bar.height());
    }
    return atPointer;
}

PanelController::PanelController(AppState& app, QObject* parent)
    : QObject(parent)
    , m_app(app) {
    // A recording that could not start says why on its page, which comes up even when the panel
    // was closed (a shortcut or a command started it).
    connect(&m_app.smartNotes(), &SmartNotesTool::frontWanted, this, [this] {
        m_app.setRoute(Route::tool(ToolID::smartNotes));
        if (m_panel)
            present();
    });
}

PanelController::~PanelController() {
    m_app.ports().desktopCapture.setAroundCapture({}, {});
    if (m_tray)
        m_app.ports().screenGrabber.setBeforeGrab({});
}

// Without a tray, closing the window only hides it: the hot keys and the running tools carry on, and
// the next launch shows it again.
void PanelController::start(bool inBackground) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        createPanel(false);
        watchDesktopCapture();
        // A Wayland desktop focuses every new window: launched for an action, the window waits there,
        // closed, for the next launch.
        if (!inBackground)
            m_panel->show();
        else if (!isNativeWayland())
            showInBackground();
        return;
    }
    createPanel(true);
    watchDesktopCapture();
    // A screen grab closes the panel as the user turning to the screen closes a menu; the next click
    // on the icon opens it again.
    m_app.ports().screenGrabber.setBeforeGrab([this] { m_panel->hide(); });
    m_tray = new QSystemTrayIcon(trayIcon(), this);
    m_tray->setToolTip(QStringLiteral("Quinble"));
    // A StatusNotifier host shows an item only with a menu, and GNOME's opens the menu on a click:
    // its one entry opens the panel. Other trays open the panel on the click itself.
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(QStringLiteral("Open Quinble"), this, &PanelController::present);
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggle();
    });
    m_tray->show();
}

void PanelController::createPanel(bool framelessPopup) {
    const Qt::WindowFlags flags =
        framelessPopup ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Window;
    m_panel = std::make_unique<QWidget>(nullptr, flags);
    m_panel->setWindowTitle(QStringLiteral("Quinble"));
    m_panel->setAccessibleName(QStringLiteral("Quinble"));
    auto* layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_root = new RootView(m_app);
    layout->addWidget(makeScroller(m_root));
    // The panel is as high as its page, up to the screen, and follows it when the page or its texts change.
    m_root->installEventFilter(this);
    m_panel->installEventFilter(this);
    fitToPage(m_panel->screen());
}

// A page taller than the screen scrolls inside the panel.
QScrollArea* PanelController::makeScroller(QWidget* page) {
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    makeScrollBarThin(*scroller->verticalScrollBar());
    scroller->setPalette(Theme::darkPalette());
    scroller->setBackgroundRole(QPalette::Window);
    scroller->setAutoFillBackground(true);
    scroller->setWidget(page);
    return scroller;
}

void PanelController::fitToPage(const QScreen* screen) {
    int height = m_root->fittingHeight(kPanelWidth);
    if (screen) {
        // A window manager's title bar takes its share of the screen too.
        const int frame = m_panel->frameGeometry().height() - m_panel->height();
        height = qMin(height, usableHeight(*screen) - frame);
    }
    const bool grows = height > m_panel->height();
    m_panel->setFixedSize(kPanelWidth, height);
    // A native Wayland client can neither learn nor choose its place, and the desktop lets a window
    // grow down from where it is, which the user may have moved low: shown anew, it is placed afresh
    // inside the area the bars leave, its footer on the screen. (The tray's frameless panel stays
    // where the desktop put it.)
    if (grows && isNativeWayland() && !m_tray && m_panel->isVisible())
        QTimer::singleShot(0, this, &PanelController::placeAfresh);
}

void PanelController::placeAfresh() {
    if (!m_panel->isVisible())
        return;
    m_panel->hide();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void PanelController::toggle() {
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    if (m_sinceAutoHide.isValid() && m_sinceAutoHide.elapsed() < kReopenGuardMs)
        return;
    if (waitForScreenOverlays())
        return;
    showUnderIcon();
}

void PanelController::present() {
    if (waitForScreenOverlays())
        return;
    if (!m_tray) {
        m_panel->setWindowState(m_panel->windowState() & ~Qt::WindowMinimized);
        m_panel->show();
        m_panel->raise();
        m_panel->activateWindow();
        return;
    }
    showUnderIcon();
}

void PanelController::presentToLauncher() {
    present();
    // The window manager may keep the window where it was (another desktop) or refuse it the focus: a
    // request with no user action behind it, as far as it knows.
    if (!m_waitingForOverlays)
        X11WindowHints::bringToUser(m_panel->windowHandle());
}

// A tray that says nothing of its icon's place sits on a bar: the one under the pointer, else the
// primary screen's, where desktops put the bar with the tray. An X client sees the pointer only
// where it last crossed an X window, which may be on another monitor.
QRect PanelController::trayIconPlace(const QScreen** screen) const {
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    const QPoint pointer = QCursor::pos();
    *screen = QGuiApplication::screenAt(icon.isEmpty() ? pointer : icon.center());
    if (icon.isEmpty() && *screen &&
        !isOnReservedBar(pointer, (*screen)->geometry(), X11WorkArea::of(**screen)))
        *screen = nullptr;
    if (!*screen)
        *screen = QGuiApplication::primaryScreen();
    if (!icon.isEmpty())
        return icon;
    if (!*screen)
        return QRect(pointer, QSize(1, 1));
    return trayIconGuess(pointer, (*screen)->geometry(), X11WorkArea::of(**screen));
}

void PanelController::showUnderIcon() {
    const QScreen* screen = nullptr;
    const QRect icon = trayIconPlace(&screen);
    if (screen) {
        fitToPage(screen);
        m_panel->move(panelPosition(icon, m_panel->size(), X11WorkArea::of(*screen)));
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

// The user stays in the window they are in: where the desktop reads a window's user time (X11), one of
// 0 asks it not to focus the window, and it goes below the focused one. Qt reads the wish from the
// window's property at each mapping (the widget attribute reaches it only when the window is made),
// so it is taken back for the next showing, which may well be meant to focus.
void PanelController::showInBackground() {
    m_panel->winId();
    QWindow* window = m_panel->windowHandle();
    window->setProperty("_q_showWithoutActivating", true);
    m_panel->show();
    window->setProperty("_q_showWithoutActivating", false);
}

// A plain window composed by the desktop (XWayland) goes out of the picture by turning transparent,
// and keeps its place among the windows: mapped again, it could come up over the user's window just
// as the dialog closes, and the desktop would hand it the keyboard.
bool PanelController::keepsPlaceWhileCapturing() const {
    return !m_tray && m_panel->isVisible() && X11WindowHints::isAvailable() &&
           X11WindowHints::hasCompositor();
}

// Transparent, the panel still lies where the user sees bare desktop: it takes no click (an empty
// input shape passes them to what lies below) and no keyboard until it is seen again.
void PanelController::setOutOfPicture(bool out) {
    if (m_outOfPicture == out)
        return;
    m_outOfPicture = out;
    m_panel->setWindowOpacity(out ? 0 : 1);
    X11InputPassThrough::set(m_panel->windowHandle(), out);
}

// The overlay holds the keyboard: a panel that took the focus would take its Escape too. Asked again
// once an overlay hides (its owner hides them all at once), so the panel shows after the last one.
bool PanelController::waitForScreenOverlays() {
    const QList<QWidget*> overlays = shownScreenOverlays();
    for (QWidget* overlay : overlays)
        overlay->installEventFilter(this);
    m_waitingForOverlays = !overlays.isEmpty();
    return m_waitingForOverlays;
}

void PanelController::presentAfterOverlays() {
    if (!std::exchange(m_waitingForOverlays, false))
        return;
    present();
}

// The desktop's capture tool takes its picture of the whole screen: the panel is out of it, and out
// of the way, while the user picks. A plain window comes back as it was, behind the window the user
// returns to; the tray's panel stays closed, as after a grab of its own. A result the desktop would
// not take onto the clipboard brings its page to the front.
void PanelController::watchDesktopCapture() {
    m_app.ports().desktopCapture.setAroundCapture(
        [this] {
            m_shownBeforeDesktopCapture = m_panel->isVisible();
            if (keepsPlaceWhileCapturing())
                setOutOfPicture(true);
            else
                m_panel->hide();
            return m_shownBeforeDesktopCapture;
        },
        [this] {
            setOutOfPicture(false);
            if (!std::exchange(m_shownBeforeDesktopCapture, false) || m_tray)
                return;
            if (!m_panel->isVisible())
                showInBackground();
        });
    connect(&m_app.captureText(), &CaptureTextTool::frontWanted, this, [this] {
        m_app.setRoute(Route::tool(ToolID::captureText));
        present();
        if (QWindow* window = m_panel->windowHandle())
            m_app.ports().windowActivation.activate(*window);
    });
}

bool PanelController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && isScreenOverlay(qobject_cast<QWidget*>(watched))) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &PanelController::presentAfterOverlays);
    }
    // Escape closes the panel, unless a page took it for itself.
    if (watched == m_panel.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_panel->hide();
        return true;
    }
    if (watched == m_root && event->type() == QEvent::LayoutRequest)
        fitToPage(m_panel->screen());
    // The frame is known once the window manager has framed the window.
    if (watched == m_panel.get() && event->type() == QEvent::Move)
        fitToPage(m_panel->screen());
    if (watched == m_panel.get() && event->type() == QEvent::WindowDeactivate && m_tray &&
        m_panel->isVisible()) {
        m_panel->hide();
        m_sinceAutoHide.start();
    }
    return QObject::eventFilter(watched, event);
}
