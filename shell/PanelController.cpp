#include "shell/PanelController.h"

#include "shell/RootView.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

constexpr int kPanelWidth = 360;
// A click on the tray icon while the panel is open first takes focus from the panel; that click
// must close it, not reopen it.
constexpr qint64 kReopenGuardMs = 300;

// The monochrome icon in the desktop's text colour, as a template image would be tinted.
QIcon menuBarIcon() {
    QFile file(QStringLiteral(":/QuinbleMenuBarIcon.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QColor tint = QApplication::palette().color(QPalette::WindowText);
    const QByteArray svg = file.readAll().replace("#000", tint.name().toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 44, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        icon.addPixmap(pixmap);
    }
    icon.setIsMask(true);
    return icon;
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

PanelController::PanelController(AppState& app, QObject* parent)
    : QObject(parent)
    , m_app(app) {}

PanelController::~PanelController() = default;

void PanelController::start() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        createPanel(false);
        QApplication::setQuitOnLastWindowClosed(true);
        m_panel->show();
        return;
    }
    createPanel(true);
    m_tray = new QSystemTrayIcon(menuBarIcon(), this);
    m_tray->setToolTip(QStringLiteral("Quinble"));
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
    layout->addWidget(m_root);
    // The panel is exactly as high as its page, and follows it when the page or its texts change.
    m_root->installEventFilter(this);
    fitToPage();
    if (framelessPopup)
        m_panel->installEventFilter(this);
}

void PanelController::fitToPage() {
    m_panel->setFixedSize(kPanelWidth, m_root->fittingHeight(kPanelWidth));
}

void PanelController::toggle() {
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    if (m_sinceAutoHide.isValid() && m_sinceAutoHide.elapsed() < kReopenGuardMs)
        return;
    showUnderIcon();
}

void PanelController::showUnderIcon() {
    QRect icon = m_tray ? m_tray->geometry() : QRect();
    if (icon.isEmpty())
        icon = QRect(QCursor::pos(), QSize(1, 1));
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        m_panel->move(panelPosition(icon, m_panel->size(), screen->availableGeometry()));
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

bool PanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_root && event->type() == QEvent::LayoutRequest)
        fitToPage();
    if (watched == m_panel.get() && event->type() == QEvent::WindowDeactivate && m_panel->isVisible()) {
        m_panel->hide();
        m_sinceAutoHide.start();
    }
    return QObject::eventFilter(watched, event);
}
