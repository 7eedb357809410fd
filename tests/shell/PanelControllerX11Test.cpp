// The panel on a real display under a window manager, with a system tray and without one.
#include "app/AppState.h"
#include "platform/screen/QtScreenGrabber.h"
#include "platform/screen/X11ScreenAccess.h"
#include "shell/PanelController.h"
#include "shell/RootView.h"
#include "support/DockWindow.h"
#include "support/Eventually.h"
#include "support/SystemTray.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/WindowProbe.h"
#include "support/XTestClient.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureOverlayView.h"
#include "tools/capture/MeasureTool.h"
#include "tools/media/CompressTool.h"
#include "tools/windows/NotchController.h"
#include "tools/windows/NotchPanelView.h"
#include "tools/windows/NotchTool.h"

#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

enum class Tray { none, present };

std::string trayName(const ::testing::TestParamInfo<Tray>& info) {
    return info.param == Tray::present ? "WithATray" : "WithoutATray";
}

// Whether the X server shows the window, as another client sees it.
bool viewable(quint32 window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    xcb_disconnect(c);
    return shown;
}

bool panelShown(QWidget& panel) {
    return panel.isVisible() && viewable(quint32(panel.winId()));
}

// The outermost window that holds it on the root: the window manager's frame, if it has one.
quint32 frameOf(quint32 window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const bool top = !tree || tree->parent == tree->root;
        const quint32 parent = tree ? tree->parent : XCB_NONE;
        free(tree);
        if (top)
            break;
        window = parent;
    }
    xcb_disconnect(c);
    return window;
}

class PanelX11Test : public ::testing::TestWithParam<Tray> {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.isConnected());
        const bool withTray = GetParam() == Tray::present;
        ASSERT_TRUE(!withTray || tray.start());
        ASSERT_TRUE(eventually([&] { return QSystemTrayIcon::isSystemTrayAvailable() == withTray; }));
    }

    TempLogFolder logs;
    TestPorts fakes;
    SystemTray tray;
    XTestClient x;
};

// A grab of the screen started with a click in the panel, and how the user ends it.
struct GrabCase {
    const char* name;
    ToolID tool;
    const char* button;
    std::function<void(AppState&, TestPorts&, XTestClient&)> finish;
};

QList<MeasureOverlayView*> overlays(AppState& app) {
    return app.captureText().selector().overlays() + app.measure().overlay().windows();
}

bool overlaysShown(AppState& app) {
    const QList<MeasureOverlayView*> shown = overlays(app);
    return !shown.isEmpty() &&
           std::all_of(shown.begin(), shown.end(), [](QWidget* overlay) { return overlay->isVisible(); });
}

void click(XTestClient& x, QPoint at) {
    x.movePointer(at.x(), at.y());
    x.pressButton(1);
    x.releaseButton(1);
}

void drag(XTestClient& x, QPoint from, QPoint to) {
    x.movePointer(from.x(), from.y());
    x.pressButton(1);
    x.movePointer((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    x.movePointer(to.x(), to.y());
    x.releaseButton(1);
}

const GrabCase kGrabs[] = {
    {"capture cancelled", ToolID::captureText, "captureButton",
     [](AppState&, TestPorts&, XTestClient& x) {
         x.tap({}, 9); // Escape
     }},
    {"capture finished", ToolID::captureText, "captureButton",
     [](AppState&, TestPorts& fakes, XTestClient& x) {
         fakes.textRecognizer.lines = {QStringLiteral("Invoice 4471")};
         drag(x, {600, 300}, {900, 500});
         ASSERT_TRUE(eventually([&] { return !fakes.textRecognizer.pending.isEmpty(); }));
         fakes.textRecognizer.answer();
     }},
    {"ruler", ToolID::measure, "measureSize",
     [](AppState&, TestPorts&, XTestClient& x) {
         drag(x, {600, 300}, {700, 350});
     }},
    {"pick", ToolID::measure, "pickColor",
     [](AppState&, TestPorts&, XTestClient& x) {
         click(x, {650, 320});
     }},
};

// A grab leaves every window of the application as it was, but for the panel beside a tray, which
// closes as a menu does when the user turns to the screen; the panel opens again on request (a click
// on the icon, or a second launch) and the notch panel stays on screen.
TEST_P(PanelX11Test, AGrabOfTheScreenKeepsTheWindowsAndThePanelOpensAgain) {
    X11ScreenAccess access;
    QtScreenGrabber grabber;
    ASSERT_TRUE(access.isGranted());
    AppState app(fakes.portsWithScreen(access, grabber, fakes.textRecognizer));
    app.notch().setEnabled(true);
    PanelController controller(app);
    controller.start();
    QWidget& panel = *controller.panel();
    controller.present();
    ASSERT_TRUE(eventually([&] { return panelShown(panel); }));
    NotchPanelView* notch = app.notch().controller().window();
    ASSERT_NE(notch, nullptr);
    ASSERT_TRUE(eventually([&] { return viewable(quint32(notch->winId())); }));
    const bool panelCloses = GetParam() == Tray::present;

    for (const GrabCase& grab : kGrabs) {
        SCOPED_TRACE(grab.name);
        app.setRoute(Route::tool(grab.tool));
        QWidget* button = nullptr;
        ASSERT_TRUE(eventually([&] {
            button = panel.findChild<QWidget*>(grab.button);
            return button && button->isVisible();
        }));
        QList<QWindow*> others;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && window != panel.windowHandle())
                others.append(window);
        }
        QTest::qWait(100);
        click(x, button->mapToGlobal(button->rect().center()));
        ASSERT_TRUE(eventually([&] { return overlaysShown(app); }));
        QTest::qWait(200);
        grab.finish(app, fakes, x);
        ASSERT_TRUE(eventually([&] { return overlays(app).isEmpty() && !app.captureText().isCapturing(); }));

        EXPECT_EQ(panelShown(panel), !panelCloses);
        for (QWindow* window : others)
            EXPECT_TRUE(window->isVisible() && viewable(quint32(window->winId())))
                << window->title().toStdString();
        EXPECT_EQ(app.notch().controller().window(), notch);
        EXPECT_TRUE(viewable(quint32(notch->winId()))) << "the notch panel stays on screen";
        if (panelCloses)
            controller.toggle(); // the next click on the icon
        else
            controller.present(); // a second launch
        EXPECT_TRUE(eventually([&] { return panelShown(panel); })) << "the panel opens on request";
    }
    EXPECT_EQ(app.captureText().recents().value(0), "Invoice 4471");
    app.notch().setEnabled(false);
}

// While a frozen screen is up it keeps the keyboard: a second launch, or a click on the tray icon, leaves
// the panel closed; Escape ends the grab with nothing taken, and then the panel opens.
TEST_P(PanelX11Test, APanelAskedForDuringAFrozenScreenOpensOnlyAfterEscapeEndsIt) {
    X11ScreenAccess access;
    QtScreenGrabber grabber;
    ASSERT_TRUE(access.isGranted());
    AppState app(fakes.portsWithScreen(access, grabber, fakes.textRecognizer));
    PanelController controller(app);
    controller.start();
    QWidget& panel = *controller.panel();
    bool taken = false;
    const struct {
        const char* name;
        std::function<void()> start;
    } grabs[] = {
        {"capture", [&] { app.captureText().capture(); }},
        {"ruler", [&] { app.measure().overlay().show([&](double, double) { taken = true; }); }},
        {"pick",
         [&] { app.measure().overlay().pickColor([&](std::optional<QColor> c) { taken = c.has_value(); }); }},
    };
    for (const auto& grab : grabs) {
        SCOPED_TRACE(grab.name);
        panel.hide();
        ASSERT_TRUE(eventually([&] { return !panelShown(panel); }));
        x.movePointer(650, 320);
        grab.start();
        ASSERT_TRUE(eventually([&] { return overlaysShown(app); }));
        QTest::qWait(200);
        controller.present(); // a second launch
        if (GetParam() == Tray::present)
            controller.toggle(); // a click on the icon
        QTest::qWait(500);
        EXPECT_FALSE(panelShown(panel));

        x.tap({}, 9); // Escape
        EXPECT_TRUE(eventually([&] { return overlays(app).isEmpty() && !app.captureText().isCapturing(); }));
        EXPECT_TRUE(eventually([&] { return panelShown(panel); })) << "the panel opens after the grab";
    }
    EXPECT_FALSE(taken);
    EXPECT_TRUE(fakes.textRecognizer.pending.isEmpty());
    EXPECT_TRUE(app.captureText().recents().isEmpty());
}

// A page taller than the screen: the panel stops at the screen's free area (here below a top bar) and
// the page scrolls, so its lowest part can be brought into view.
TEST_P(PanelX11Test, APageTallerThanTheScreenScrollsInsideAPanelThatFitsIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    DockWindow topBar(screen->geometry());
    ASSERT_TRUE(topBar.waitForWorkArea());
    ASSERT_TRUE(eventually([&] { return screen->availableGeometry().top() == DockWindow::kHeight; }));
    const QRect available = screen->availableGeometry();

    AppState app(fakes.ports());
    QList<QUrl> files;
    for (int i = 1; i <= 8; ++i)
        files.append(QUrl::fromLocalFile(QStringLiteral("/tmp/holiday-%1.jpg").arg(i)));
    app.compress().add(files);
    app.setRoute(Route::tool(ToolID::compress));
    PanelController controller(app);
    controller.start();
    QWidget& panel = *controller.panel();
    controller.present();
    ASSERT_TRUE(eventually([&] { return panelShown(panel); }));
    auto* root = panel.findChild<RootView*>();
    ASSERT_GT(root->fittingHeight(360), screen->geometry().height()) << "the page is taller than the screen";

    WindowProbe probe;
    // The frame settles once the window manager has framed and placed the window.
    EXPECT_TRUE(eventually([&] {
        return available.contains(probe.rootRect(frameOf(quint32(panel.winId()))));
    })) << "panel frame "
        << probe.rootRect(frameOf(quint32(panel.winId()))).height() << " px high on " << available.height()
        << " px";
    EXPECT_EQ(panel.width(), 360);

    QWidget* page = root->page();
    QWidget* lowest = nullptr;
    const auto bottom = [page](QWidget* widget) {
        return widget->mapTo(page, QPoint(0, widget->height())).y();
    };
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->isVisible() && (!lowest || bottom(child) > bottom(lowest)))
            lowest = child;
    }
    ASSERT_NE(lowest, nullptr);
    auto* scroller = qobject_cast<QScrollArea*>(root->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr) << "the page sits in a scroll area";
    scroller->ensureWidgetVisible(lowest, 0, 0);
    QCoreApplication::processEvents();
    const QRect shown(lowest->mapTo(&panel, QPoint()), lowest->size());
    EXPECT_TRUE(panel.rect().contains(shown)) << "the lowest widget is in view";
}

// Escape closes the open panel, beside a tray and as a plain window.
TEST_P(PanelX11Test, EscapeClosesThePanel) {
    AppState app(fakes.ports());
    PanelController controller(app);
    controller.start();
    QWidget& panel = *controller.panel();
    controller.present();
    ASSERT_TRUE(eventually([&] { return panelShown(panel); }));
    ASSERT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == panel.windowHandle(); }));
    x.tap({}, 9); // Escape
    EXPECT_TRUE(eventually([&] { return !panelShown(panel); }));
}

INSTANTIATE_TEST_SUITE_P(Panel, PanelX11Test, ::testing::Values(Tray::none, Tray::present), trayName);

} // namespace
