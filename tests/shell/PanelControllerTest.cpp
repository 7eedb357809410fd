#include "shell/PanelController.h"
#include "app/AppState.h"
#include "shell/PreviewWindow.h"
#include "shell/RootView.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

TEST(PanelPosition, CentredUnderTheIconAndKeptOnScreen) {
    const QRect screen(0, 0, 1440, 900);
    const QSize panel(360, 700);
    struct Case {
        QRect icon;
        QPoint position;
    };
    for (const Case& c : {
             Case{QRect(700, 0, 24, 24), QPoint(532, 24)},      // top bar, middle
             Case{QRect(1410, 0, 24, 24), QPoint(1080, 24)},    // top bar, right edge
             Case{QRect(4, 0, 24, 24), QPoint(0, 24)},          // top bar, left edge
             Case{QRect(1400, 876, 24, 24), QPoint(1080, 176)}, // bottom panel: opens above
         }) {
        EXPECT_EQ(panelPosition(c.icon, panel, screen), c.position);
    }
    // A panel taller than the screen starts at its top.
    EXPECT_EQ(panelPosition(QRect(700, 0, 24, 24), QSize(360, 1000), screen).y(), 0);
}

// A StatusNotifier host says nowhere where its icon is, and an X client does not see the pointer over
// a Wayland desktop's own bar: the panel opens under the bar's trailing end, where trays sit.
TEST(PanelPosition, AnIconThatGivesNoPlaceIsGuessedOnTheDesktopsBar) {
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(360, 600);
    struct Case {
        const char* name;
        QRect available;
        QPoint pointer;
        QPoint position;
    };
    for (const Case& c : {
             Case{"top bar, pointer elsewhere", QRect(0, 32, 1280, 768), QPoint(640, 400), QPoint(920, 32)},
             Case{"top bar, pointer on it", QRect(0, 32, 1280, 768), QPoint(300, 10), QPoint(120, 32)},
             Case{"bottom panel", QRect(0, 0, 1280, 760), QPoint(640, 400), QPoint(920, 160)},
             Case{"no bar", screen, QPoint(640, 400), QPoint(460, 0)},
         }) {
        const QRect icon = trayIconGuess(c.pointer, screen, c.available);
        EXPECT_EQ(panelPosition(icon, panel, c.available), c.position) << c.name;
    }
}

TEST(PanelController, WithoutATrayThePanelIsAWindowAsHighAsItsPage) {
    TempLogFolder logs;
    TestPorts ports;
    AppState app(ports.ports());
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QApplication::setQuitOnLastWindowClosed(false); // as the entry has it
    PanelController controller(app);
    controller.start();
    QWidget* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isWindow());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed()) << "closing the window does not end Quinble";

    QCoreApplication::processEvents();
    const int dashboardHeight = panel->height();
    EXPECT_EQ(panel->width(), 360);
    app.setRoute(Route::tool(ToolID::devices)); // a page shorter than the dashboard
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->width(), 360);
    EXPECT_LT(panel->height(), dashboardHeight);
    EXPECT_EQ(panel->height(), panel->findChild<RootView*>()->fittingHeight(360));
}

TEST(PreviewWindow, OpensOnTheNextTurnOnceWithTheRootView) {
    TempLogFolder logs;
    TestPorts ports;
    AppState app(ports.ports());

    schedulePreviewWindow(app);
    EXPECT_EQ(previewWindow(), nullptr);
    QCoreApplication::processEvents();
    QWidget* window = previewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Quinble Preview");
    EXPECT_EQ(window->size(), QSize(360, 820));
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->findChild<RootView*>(), nullptr);

    const int windows = QApplication::topLevelWidgets().size();
    openPreviewWindow(app);
    EXPECT_EQ(previewWindow(), window);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    delete window; // before the app model it shows
}
