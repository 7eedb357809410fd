#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

class AppState;
class QMenu;
class QScreen;
class QScrollArea;
class QSystemTrayIcon;
class QWidget;
class RootView;

// Where the panel opens: centred under the tray icon (above it when the icon sits in the lower half
// of the screen), kept inside the screen.
QPoint panelPosition(const QRect& icon, const QSize& panel, const QRect& screen);
// Where the tray icon is when the tray does not say (a StatusNotifier host reports no place): at the
// pointer when it lies on a bar the desktop reserves along the top or bottom edge of `screen` (the
// user just clicked there), else at the trailing end of that bar, where trays sit: an X client does
// not see the pointer over a Wayland desktop's own bar. Without any bar, at the pointer.
QRect trayIconGuess(const QPoint& pointer, const QRect& screen, const QRect& available);
// Whether the pointer lies on a bar the desktop reserves along the top or bottom edge of `screen`.
bool isOnReservedBar(const QPoint& pointer, const QRect& screen, const QRect& available);

// The tray icon and the 360-wide panel it opens and closes, no higher than the screen; Escape, or
// turning to another window, closes it. Where no tray exists the panel is an ordinary window; closing
// it hides it and a later launch shows it again.
class PanelController : public QObject {
    Q_OBJECT
public:
    explicit PanelController(AppState& app, QObject* parent = nullptr);
    ~PanelController() override;

    // `inBackground`: launched for an action, so an ordinary window opens behind the user's.
    void start(bool inBackground = false);
    void toggle();
    // Shows the panel (or, without a tray, brings its window back to the front). While a frozen screen
    // overlay is up the panel waits and shows once it ends.
    void present();
    // A later launch asked for the panel: it comes to the desktop in use, in front, with the keyboard.
    void presentToLauncher();
    QWidget* panel() const { return m_panel.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createPanel(bool framelessPopup);
    static QScrollArea* makeScroller(QWidget* page);
    void fitToPage(const QScreen* screen);
    void placeAfresh();
    void showUnderIcon();
    void showInBackground();
    bool keepsPlaceWhileCapturing() const;
    void setOutOfPicture(bool out);
    bool waitForScreenOverlays();
    void presentAfterOverlays();
    void watchDesktopCapture();
    QRect trayIconPlace(const QScreen** screen) const;

    AppState& m_app;
    std::unique_ptr<QWidget> m_panel;
    RootView* m_root = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    QElapsedTimer m_sinceAutoHide;
    bool m_waitingForOverlays = false;
    bool m_shownBeforeDesktopCapture = false;
    bool m_outOfPicture = false;
};
