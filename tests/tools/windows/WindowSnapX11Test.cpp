/*
 * Drives the window snap tool against a live X server and window manager, then reads the results
 * back from the display. The fixture opens a dock and waits for the work area to shrink under it,
 * since the expected rectangles depend on that. A test then opens a client window, waits until it
 * is managed and active, and calls snap with a zone or taps the real hot key. Window moves are
 * asynchronous, so landsOn and flashCovers wait for the expected rectangle instead of reading it
 * once.
 */
#include "app/HotKeyCenter.h"
#include "platform/hotkeys/XcbHotKeyGrabber.h"
#include "platform/windows/EwmhWindowFrames.h"
#include "support/ClientWindow.h"
#include "support/CompositingManager.h"
#include "support/DockWindow.h"
#include "support/Eventually.h"
#include "support/TestPorts.h"
#include "support/WindowProbe.h"
#include "support/XTestClient.h"
#include "tools/windows/SnapFlashWindow.h"
#include "tools/windows/WindowSnapTool.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <tuple>

using Zone = WindowManager::Zone;

namespace {

constexpr quint8 kXLeft = 113;
// The left of the two 1440 × 900 monitors under a 25-pixel dock, inset by the default gap of 8.
const QRect kLeftMonitor(0, 0, 1440, 900);
// The work area is 1440 × 875 from y = 25; inset by 8 it runs from (8, 33) with a size of 1424 ×
// 859. Half of 1424 is 712, so the right half starts at 8 + 712 = 720 with no gap between the two.
const QRect kLeftHalf(8, 33, 712, 859);
const QRect kRightHalf(720, 33, 712, 859);

std::string describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Whole pixels as the placement rounds them: each edge to the nearest.
QRect roundedEdges(const QRectF& r) {
    // Rounds both edges and takes the size from their difference, so neighbouring zones still
    // meet. A top of 462.5 with a height of 429.5 gives 463 to 892, a height of 429; rounding the
    // height by itself would give 430 and end a pixel too low, at 893.
    const QPoint topLeft(static_cast<int>(std::lround(r.left())), static_cast<int>(std::lround(r.top())));
    const QPoint end(static_cast<int>(std::lround(r.left() + r.width())),
                     static_cast<int>(std::lround(r.top() + r.height())));
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

// The snap tool on the real window frames of the test display, which has a dock along its top.
class WindowSnapX11Test : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The wait for the dock comes last and
    // matters to all the expected rectangles: before the work area is cut, the zones would start
    // 25 pixels higher.
    void SetUp() override {
        ASSERT_TRUE(keyboard.isConnected()) << "no X display";
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test display has two monitors";
        ASSERT_TRUE(dock.waitForWorkArea());
    }

    // Builds the tool at the first call and returns the same one afterwards. A test can therefore
    // put its own center in hotKeys first; a change after the first call has no effect on the tool
    // already built.
    WindowSnapTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<WindowSnapTool>(*hotKeys, *ports.defaults, ports.accessibility, frames);
        return *m_tool;
    }
    // The flash as the X server has it, in pixels: over `expected`, each edge within a pixel where Qt
    // scales by a fraction.
    bool flashCovers(const QRect& expected) {
        // The flash exists only after a snap that found a window, so a missing one is reported as
        // a failure here instead of being dereferenced below.
        if (!tool().flashWindow()) {
            ADD_FAILURE() << "no flash";
            return false;
        }
        const auto id = static_cast<xcb_window_t>(tool().flashWindow()->winId());
        // Compares the four edges separately, so with an expected left of 8 it accepts 7 to 9. The
        // size may then differ by up to 2 pixels.
        const auto near = [](const QRect& a, const QRect& b) {
            return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
                   std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
        };
        const bool covers = eventually([&] { return near(probe.rootRect(id), expected); });
        if (!covers)
            ADD_FAILURE() << "flash at " << describe(probe.rootRect(id)) << ", wanted " << describe(expected);
        return covers;
    }
    // Compares exactly, unlike flashCovers: the placement is in whole pixels. The rectangle is the
    // visible one, which counts the manager's frame but leaves out a shadow the window draws
    // itself.
    static bool landsOn(const ClientWindow& window, const QRect& expected) {
        const bool landed = eventually([&] { return window.visibleRect() == expected; });
        if (!landed)
            ADD_FAILURE() << "visible at " << describe(window.visibleRect()) << ", wanted "
                          << describe(expected);
        return landed;
    }

    TestPorts ports;
    // Points at the center of the test ports unless a test replaces it. It is initialised from
    // ports, so it has to be declared after it.
    HotKeyCenter* hotKeys = &ports.hotKeys;
    EwmhWindowFrames frames;
    XTestClient keyboard;
    DockWindow dock{kLeftMonitor};
    WindowProbe probe;

private:
    // Declared last, so it is destroyed before the ports and frames it was built with.
    std::unique_ptr<WindowSnapTool> m_tool;
};

TEST_F(WindowSnapX11Test, LeftHalfPutsTheOuterFrameOnTheZone) {
    ClientWindow window;
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    // Without a frame the outer and the client rectangle would be the same, and the test could not
    // tell which of them was placed on the zone.
    ASSERT_FALSE(window.frameExtents().isNull()) << "openbox decorates a plain window";
    tool().snap(Zone::leftHalf);
    EXPECT_TRUE(landsOn(window, kLeftHalf));
    EXPECT_TRUE(flashCovers(kLeftHalf));
    // No compositor runs on the test display: the flash keeps only its ring, 5 in from the edges.
    const QRegion mask = tool().flashWindow()->mask();
    const QSize size = tool().flashWindow()->size();
    // Halfway down the left side, 5 pixels in, lies on the ring; the centre of the window has to
    // be cut out.
    EXPECT_TRUE(mask.contains(QPoint(5, size.height() / 2)));
    EXPECT_FALSE(mask.contains(QPoint(size.width() / 2, size.height() / 2)));
}

TEST_F(WindowSnapX11Test, AWindowOnTheSecondMonitorSnapsWithinIt) {
    ClientWindow::Options options;
    // Starts 200 pixels into the second monitor, whose left edge is at x = 1440. A tool that
    // picked the wrong monitor would land the window at x = 8 instead of 1448.
    options.rect = QRect(1640, 200, 400, 300);
    ClientWindow window(options);
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    tool().snap(Zone::leftHalf);
    // The right monitor, under the desktop's work area that the dock has cut at the top.
    EXPECT_TRUE(landsOn(window, kLeftHalf.translated(1440, 0)));
    EXPECT_TRUE(flashCovers(kLeftHalf.translated(1440, 0)));
}

TEST_F(WindowSnapX11Test, AMaximizedWindowIsRestoredAndPlaced) {
    ClientWindow window;
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    // Maximized, the window fills the work area without the gap: 900 − 25 = 875 high from y = 25.
    // Snapping before it has settled there could let the manager's late resize overwrite the
    // placement.
    ASSERT_TRUE(window.maximize());
    // All the way: the manager may place and size the window a moment after its state and frame.
    ASSERT_TRUE(eventually([&] { return window.visibleRect() == QRect(0, 25, 1440, 875); }))
        << describe(window.visibleRect());
    tool().snap(Zone::leftHalf);
    EXPECT_TRUE(landsOn(window, kLeftHalf));
    EXPECT_FALSE(window.isMaximized());
}

TEST_F(WindowSnapX11Test, ControlOptionLeftThroughTheRealGrabber) {
    XcbHotKeyGrabber grabber;
    HotKeyCenter center(grabber);
    // Has to come before the first call of tool(), which binds the tool to whatever center hotKeys
    // points at.
    hotKeys = &center;
    // This call also builds the tool, so its keys are registered before the tap below. Without it
    // no tool would exist to answer the key.
    ASSERT_EQ(tool().hotKeyIDs().size(), 5);
    ClientWindow window;
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    keyboard.tap({XTestClient::control, XTestClient::alt}, kXLeft);
    EXPECT_TRUE(landsOn(window, kLeftHalf));
}

TEST_F(WindowSnapX11Test, WithThePanelActiveAPresetMovesTheWindowUnderIt) {
    ClientWindow window;
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    QWidget panel;
    panel.setGeometry(900, 300, 360, 400);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 30000));
    // Qt sees its focus before the manager names the panel the active window.
    const WindowProbe probe;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(keyboard.connection())).data->root;
    ASSERT_TRUE(eventually([&] {
        return probe.cardinals(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW) ==
               QList<quint32>{static_cast<quint32>(panel.winId())};
    }));
    // Taken once the panel is active and in place, to prove below that the snap left it alone.
    const QRect panelBefore = panel.frameGeometry();

    // The panel is the active window now, yet the tool has to act on the client window beneath it.
    // The right half spans x 720 to 1432 and so overlaps the panel at 900 to 1260.
    tool().snap(Zone::rightHalf);
    EXPECT_TRUE(landsOn(window, kRightHalf));
    EXPECT_EQ(panel.frameGeometry(), panelBefore);
}

TEST_F(WindowSnapX11Test, UnderACompositorTheFlashIsWhole) {
    CompositingManager compositor;
    // Started before the snap, because the flash takes its shape from whether a compositor runs.
    ASSERT_TRUE(compositor.start());
    ClientWindow window;
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    tool().snap(Zone::leftHalf);
    ASSERT_NE(tool().flashWindow(), nullptr);
    // An empty mask means that the widget has none and shows its full rectangle.
    EXPECT_TRUE(tool().flashWindow()->mask().isEmpty());
}

TEST_F(WindowSnapX11Test, NoActiveWindowMovesAndFlashesNothing) {
    // A window from an earlier test may still be named active for a moment, so the test waits for
    // the front window to be gone.
    ASSERT_TRUE(eventually([this] { return !frames.frontWindow(); }));
    tool().snap(Zone::maximize);
    EXPECT_EQ(tool().flashWindow(), nullptr);
}

TEST_F(WindowSnapX11Test, OnlyAnApplicationWindowIsSnapped) {
    // As after a click on the desktop's icons, on a panel, or on a splash or a notification.
    for (const auto& [type, snaps] :
         {std::pair{"_NET_WM_WINDOW_TYPE_DESKTOP", false}, std::pair{"_NET_WM_WINDOW_TYPE_DOCK", false},
          std::pair{"_NET_WM_WINDOW_TYPE_SPLASH", false},
          std::pair{"_NET_WM_WINDOW_TYPE_NOTIFICATION", false},
          std::pair{"_NET_WM_WINDOW_TYPE_DIALOG", true}}) {
        SCOPED_TRACE(type);
        ClientWindow::Options options;
        options.type = type;
        ClientWindow window(options);
        ASSERT_TRUE(window.waitUntilManaged());
        ASSERT_TRUE(window.activate());
        const QRect before = window.visibleRect();
        // The tool is shared by all rounds of the loop. The dialog is last in the list because its
        // snap may leave a flash window behind, which would break the check for no flash in the
        // other rounds.
        tool().snap(Zone::rightHalf);
        if (snaps) {
            EXPECT_TRUE(landsOn(window, kRightHalf));
            continue;
        }
        EXPECT_EQ(frames.frontWindow(), std::nullopt);
        EXPECT_EQ(tool().flashWindow(), nullptr);
        // That nothing moves cannot be awaited, so a mistaken move gets 100 ms to show before the
        // position is compared.
        QTest::qWait(100);
        EXPECT_EQ(window.visibleRect(), before);
    }
}

TEST_F(WindowSnapX11Test, AWindowWithItsOwnShadowShowsExactlyOnTheZone) {
    ClientWindow::Options options;
    options.shadow = QMargins(26, 23, 26, 29);
    ClientWindow window(options);
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    // Zero extents show that the manager adds no frame, so the difference between the visible and
    // the client rectangle comes from the shadow alone.
    ASSERT_TRUE(window.frameExtents().isNull()) << "no frame of the manager's";
    tool().snap(Zone::leftHalf);
    EXPECT_TRUE(landsOn(window, kLeftHalf));
    // The client rectangle reaches past the zone by the shadow: x = 8 − 26 = −18, y = 33 − 23 =
    // 10, width 712 + 52 = 764 and height 859 + 52 = 911.
    EXPECT_EQ(window.clientRect(), kLeftHalf.marginsAdded(options.shadow));
}

TEST_F(WindowSnapX11Test, AWindowWiderThanAThirdStaysOnScreenAgainstTheRightEdge) {
    ClientWindow::Options options;
    // A third of 1424 is about 475, so a minimum width of 600 cannot fit the zone.
    options.minimum = QSize(600, 200);
    ClientWindow window(options);
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    tool().snap(Zone::rightThird);
    const QMargins frame = window.frameExtents();
    // The minimum applies to the client area, so the manager's frame is added on both sides. The
    // right edge stays at 1440 − 8 = 1432 and the excess goes to the left, over the neighbouring
    // third.
    const int width = 600 + frame.left() + frame.right();
    EXPECT_TRUE(landsOn(window, QRect(1432 - width, 33, width, 859)));
}

TEST_F(WindowSnapX11Test, AWindowWithSizeStepsIsPinnedInsideTheZone) {
    ClientWindow::Options options;
    // The client area can only grow by 9 pixels across and 17 down, so it will generally fall
    // short of the zone.
    options.increment = QSize(9, 17);
    ClientWindow window(options);
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    for (const auto& [zone, pinRight, pinBottom] :
         {std::tuple{Zone::leftHalf, false, false}, std::tuple{Zone::bottomRight, true, true}}) {
        SCOPED_TRACE(WindowManager::rawValue(zone).toStdString());
        // The zone is worked out with y pointing up, where the inset area starts 8 above the
        // bottom. Turning it over in a height of 900 puts its top at 900 − (8 + 859) = 33.
        const QRect target = roundedEdges(
            WindowManager::toAccessibility(WindowManager::frame(zone, QRectF(8, 8, 1424, 859)), 900));
        // The corner the window is pinned to.
        const QPoint corner(pinRight ? target.right() : target.left(),
                            pinBottom ? target.bottom() : target.top());
        // QRect's right and bottom are the last pixels inside it, for the target as for the
        // window, so equal corners mean that the edges coincide.
        const auto cornerOf = [&](const QRect& r) {
            return QPoint(pinRight ? r.right() : r.left(), pinBottom ? r.bottom() : r.top());
        };
        // Pinned, inside the zone, short of it by less than a step.
        const auto placed = [&](const QRect& r) {
            return cornerOf(r) == corner && target.contains(r) && target.width() - r.width() < 9 &&
                   target.height() - r.height() < 17;
        };
        tool().snap(zone);
        // The manager may move the frame before it resizes the window: the whole placement is awaited.
        EXPECT_TRUE(eventually([&] { return placed(window.visibleRect()); }))
            << describe(window.visibleRect()) << " in " << describe(target);
        // The steps apply to the client area without the frame, so the visible size need not be a
        // multiple of them.
        EXPECT_EQ(window.clientRect().width() % 9, 0);
        EXPECT_EQ(window.clientRect().height() % 17, 0);
    }
}

} // namespace
