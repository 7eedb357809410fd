/*
 * Checks the notch panel's geometry through static functions that turn screen rectangles, bar
 * heights and widget lists into sizes and zones, so no window is opened. Display metrics lead to
 * the folded tab and to the zone that unfolds it; the screen leads to the window frame, and the
 * frame with the panel size to the area that keeps it open. The widget list comes from a tool's
 * switches and item limit, cut further by the window's width. Most tests are tables of inputs and
 * expected numbers, with values on both sides of each limit.
 */
#include "support/TestPorts.h"
#include "tools/windows/NotchController.h"
#include "tools/windows/NotchPanelView.h"
#include "tools/windows/NotchTool.h"

#include <gtest/gtest.h>

namespace {

using Module = NotchPanelView::Module;

// The first screen of the tests, with its centre at x 720; the second screen in the tables begins
// where it ends, at x 1440.
const QRect kScreen(0, 0, 1440, 900);

} // namespace

TEST(NotchGeometry, MetricsAreTheBandAboveTheWorkArea) {
    // The bar height is the distance from the top of the screen to the top of the work area. In
    // the third case the work area starts at y 32 on a screen that starts at 0, which gives 32,
    // while the screen's own x offset of 1440 plays no part.
    const struct {
        QRect geometry;
        QRect available;
        double menuBar;
    } cases[] = {
        {kScreen, kScreen, 0},
        {kScreen, QRect(0, 25, 1440, 875), 25},
        {QRect(1440, 0, 1920, 1080), QRect(1440, 32, 1920, 1000), 32},
        {kScreen, QRect(0, 0, 1440, 860), 0}, // a bottom panel reserves nothing at the top
    };
    for (const auto& c : cases) {
        const NotchDisplayMetrics metrics = NotchDisplayMetrics::of(c.geometry, c.available);
        EXPECT_EQ(metrics.notchGapWidth, 0);
        EXPECT_EQ(metrics.menuBarHeight, c.menuBar);
    }
}

TEST(NotchGeometry, ExpandZoneAndTabFollowTheMetrics) {
    // The tab height is the bar height held between 26 and 34: 24 gives 26, 32 stays and 40 gives
    // 34. A wide enough gap sets the width, otherwise it is 210. With a notch the expected inset
    // is 0.55 of the bar height, held between 18 and 22: 37 gives 20.35, 20 gives 18 and 50 gives
    // 22.
    const struct {
        double gap;
        double menuBar;
        QSizeF zone;
        QSizeF tab;
        double inset;
    } cases[] = {
        {0, 24, {210, 30}, {210, 26}, 0},    // a 24-point bar counts as 26
        {0, 0, {210, 30}, {210, 26}, 0},     // bar hidden
        {185, 32, {185, 36}, {185, 32}, 18}, // a notch; 17.6 raised to 18
        {24, 32, {210, 36}, {210, 32}, 0},   // too narrow for a notch
        {0, 40, {210, 38}, {210, 34}, 0},    {200, 37, {200, 38}, {200, 34}, 20.35},
        {200, 20, {200, 30}, {200, 26}, 18}, {200, 50, {200, 38}, {200, 34}, 22},
    };
    for (const auto& c : cases) {
        const NotchDisplayMetrics metrics{c.gap, c.menuBar};
        const QRectF zone = NotchController::expandZone(metrics, kScreen);
        EXPECT_EQ(zone.size(), c.zone) << c.gap << " " << c.menuBar;
        EXPECT_DOUBLE_EQ(zone.center().x(), 720);
        EXPECT_EQ(zone.top(), 0);
        EXPECT_EQ(NotchPanelView::collapsedSize(metrics), c.tab);
        EXPECT_DOUBLE_EQ(NotchPanelView::notchInset(metrics), c.inset) << c.gap << " " << c.menuBar;
        // The zone is the folded tab reaching 4 points further down.
        EXPECT_DOUBLE_EQ(zone.height(), c.tab.height() + 4);
    }
}

TEST(NotchGeometry, ZoneHoldsTheScreensTopRowButNotItsLowerAndRightEdges) {
    // A bar of 25 counts as 26, and 4 more make the zone 30 high. Its width of 210 around x 720
    // runs from 615 to 825. The top row must count as inside because the pointer cannot go above
    // the screen's edge.
    const QRectF zone = NotchController::expandZone({0, 25}, kScreen); // x 615…825, y 0…30
    const struct {
        QPointF pointer;
        bool inside;
    } cases[] = {
        {{720, 0}, true},   {{615, 0}, true},   {{614, 0}, false}, {{824, 29}, true},
        {{825, 10}, false}, {{720, 30}, false}, {{720, 29}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotchController::contains(zone, c.pointer), c.inside)
            << c.pointer.x() << "," << c.pointer.y();
    // The window hangs from the top centre, below a top bar the desktop reserves; a bar elsewhere changes
    // nothing.
    EXPECT_EQ(NotchController::hangingArea(kScreen, QRect(0, 32, 1440, 868)), QRect(0, 32, 1440, 868));
    // The work area loses 64 at the left and 40 at the bottom but nothing at the top, so the whole
    // screen remains.
    EXPECT_EQ(NotchController::hangingArea(kScreen, QRect(64, 0, 1376, 860)), kScreen);
    // Only the top bar moves the window. It is centred on the full width, (1440 - 1150) / 2 = 145;
    // centred on the work area right of the left bar it would begin at 177.
    EXPECT_EQ(NotchController::windowFrame(NotchController::hangingArea(kScreen, QRect(64, 32, 1376, 868))),
              QRect(145, 32, 1150, 122));
    const QRect window = NotchController::windowFrame(kScreen);
    EXPECT_EQ(window, QRect(145, 0, 1150, 122));
    // The same 145 is added to the second screen's left edge: 1440 + 145 = 1585.
    EXPECT_EQ(NotchController::windowFrame(QRect(1440, 0, 1440, 900)), QRect(1585, 0, 1150, 122));
}

// Unfolded, the panel stays open while the pointer is on what is drawn or within 6 points of it, not
// anywhere in its window: beside the panel lies the user's window (a browser's tabs).
TEST(NotchGeometry, TheUnfoldedPanelFoldsOncePastWhatIsDrawn) {
    const QRect window = NotchController::windowFrame(kScreen);                 // 145…1295
    // The panel is centred in the window: 145 + (1150 - 675) / 2 = 382.5, and 6 points of margin
    // on the left give 376.5. On the right 382.5 + 675 + 6 gives 1063.5, so x 1063 is inside and
    // 1064 is not.
    const QRectF area = NotchController::collapseArea(window, QSizeF(675, 80)); // 376.5…1063.5, -6…86
    const struct {
        QPointF pointer;
        bool inside;
    } cases[] = {
        {{720, 0}, true},     {{377, 85}, true},   {{1063, 40}, true},
        {{376, 40}, false},   {{1064, 40}, false}, {{720, 86}, false},
        {{1250, 100}, false}, {{150, 10}, false},  {{720, 121}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotchController::contains(area, c.pointer), c.inside)
            << c.pointer.x() << "," << c.pointer.y();
    // A window narrower than the panel (a small screen) cuts it: its edges are what is drawn.
    EXPECT_EQ(NotchController::collapseArea(QRect(0, 0, 600, 122), QSizeF(675, 80)), QRectF(-6, -6, 612, 92));
}

TEST(NotchGeometry, WindowIsPlacedOnlyWhenMoreThanHalfAPixelOff) {
    const QRectF target(145, 0, 1150, 122);
    // The tolerance applies to each coordinate and size by itself: in the third case y, width and
    // height are each off by exactly 0.5 and the window still stays where it is. A shift of 0.6 or
    // a height off by 0.75 is enough to place it again.
    const struct {
        QRectF current;
        bool place;
    } cases[] = {
        {target, false},
        {QRectF(145.5, 0, 1150, 122), false},
        {QRectF(145, -0.5, 1150.5, 121.5), false},
        {QRectF(145.6, 0, 1150, 122), true},
        {QRectF(145, 0, 1150, 122.75), true},
        {QRectF(1585, 0, 1150, 122), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotchController::needsPlacing(c.current, target), c.place) << c.current.x();
}

TEST(NotchGeometry, ModulesAndExpandedSizeFollowTheSwitchesAndTheItemLimit) {
    // The limit counts widgets that are switched on, taken in a fixed order: with meetings off and
    // a limit of 2, quick actions move up to second place and the shelf drops out. An empty panel
    // is 32 wide, the shelf alone 164, and as a fourth widget it adds 161, its own 132 and a gap
    // of 29.
    const struct {
        bool nowPlaying, meetings, quickActions, shelf;
        int maxItems;
        QList<Module> modules;
        double width;
    } cases[] = {
        {true, true, true, true, 3, {Module::nowPlaying, Module::meetings, Module::quickActions}, 675},
        {true,
         true,
         true,
         true,
         4,
         {Module::nowPlaying, Module::meetings, Module::quickActions, Module::shelf},
         836},
        {false, false, false, true, 3, {Module::shelf}, 164},
        {false, false, false, false, 4, {}, 32},
        {true, false, true, true, 2, {Module::nowPlaying, Module::quickActions}, 471},
        {false, true, false, true, 1, {Module::meetings}, 207},
    };
    for (const auto& c : cases) {
        TestPorts ports;
        NotchTool tool(ports.ports());
        tool.setShowNowPlaying(c.nowPlaying);
        tool.setShowMeetings(c.meetings);
        tool.setShowQuickActions(c.quickActions);
        tool.setShowShelf(c.shelf);
        tool.setMaxItems(c.maxItems);
        // The full window width is passed so that nothing is cut for lack of room; the widest list
        // needs 836 of 1150.
        const QList<Module> modules = NotchPanelView::visibleModules(tool, NotchController::kWindowWidth);
        EXPECT_EQ(modules, c.modules) << c.width;
        EXPECT_DOUBLE_EQ(NotchPanelView::expandedWidth(modules), c.width);
        EXPECT_EQ(NotchPanelView::expandedSize(modules, {0, 25}), QSizeF(c.width, 80));
        // A notch makes the panel taller by its inset: 80 + 20.35.
        EXPECT_DOUBLE_EQ(NotchPanelView::expandedSize(modules, {200, 37}).height(), 100.35);
    }
}

// A screen of few logical pixels (720 at double scale on 1440 device pixels): the window is as wide as
// the screen, and the unfolded panel leaves out the widgets past its edges rather than being cut.
TEST(NotchGeometry, OnANarrowScreenTheWindowAndTheUnfoldedPanelFitIt) {
    // All four widgets need 836, so a 720 wide window drops the last one and holds the remaining
    // 675. At 640 even 675 is too much and quick actions go as well. The screen's x offset changes
    // the window's position but not the list.
    const struct {
        QRect screen;
        QRect window;
        QList<Module> modules;
    } cases[] = {
        {kScreen,
         QRect(145, 0, 1150, 122),
         {Module::nowPlaying, Module::meetings, Module::quickActions, Module::shelf}},
        {QRect(0, 0, 720, 450),
         QRect(0, 0, 720, 122),
         {Module::nowPlaying, Module::meetings, Module::quickActions}},
        {QRect(1440, 0, 720, 450),
         QRect(1440, 0, 720, 122),
         {Module::nowPlaying, Module::meetings, Module::quickActions}},
        {QRect(0, 0, 640, 480), QRect(0, 0, 640, 122), {Module::nowPlaying, Module::meetings}},
    };
    // One tool serves all cases, since only the screen varies and visibleModules() takes the width
    // as an argument.
    TestPorts ports;
    NotchTool tool(ports.ports());
    tool.setShowNowPlaying(true);
    tool.setShowMeetings(true);
    tool.setShowQuickActions(true);
    tool.setShowShelf(true);
    tool.setMaxItems(4);
    for (const auto& c : cases) {
        const QRect window = NotchController::windowFrame(c.screen);
        EXPECT_EQ(window, c.window) << c.screen.width();
        const QList<Module> modules = NotchPanelView::visibleModules(tool, window.width());
        EXPECT_EQ(modules, c.modules) << c.screen.width();
        EXPECT_LE(NotchPanelView::expandedWidth(modules), window.width());
    }
}
