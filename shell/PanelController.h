#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

class AppState;
class QScreen;
class QScrollArea;
class QSystemTrayIcon;
class QWidget;
class RootView;

// Where the panel opens: centred under the tray icon (above it when the icon sits in the lower half
// of the screen), kept inside the screen.
QPoint panelPosition(const QRect& icon, const QSize& panel, const QRect& screen);

// The tray icon and the 360-wide panel it opens and closes, no higher than the screen. Where no tray
// exists the panel is an ordinary window; closing it hides it and a later launch shows it again.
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
    QWidget* panel() const { return m_panel.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createPanel(bool framelessPopup);
    static QScrollArea* makeScroller(QWidget* page);
    void fitToPage(const QScreen* screen);
    void showUnderIcon();
    void showInBackground();
    bool keepsPlaceWhileCapturing() const;
    bool waitForScreenOverlays();
    void presentAfterOverlays();
    void watchDesktopCapture();

    AppState& m_app;
    std::unique_ptr<QWidget> m_panel;
    RootView* m_root = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QElapsedTimer m_sinceAutoHide;
    bool m_waitingForOverlays = false;
    bool m_shownBeforeDesktopCapture = false;
};
