/*
 * Checks how a snap zone becomes a rectangle, which screen a window counts as being on, and what
 * is finally asked of the window. Zones and screens are computed with y growing upwards from the
 * primary screen's bottom left, while window positions and move requests have y growing downwards
 * from its top. Most expected numbers therefore depend on the primary height, 900 here, used to
 * flip between the two. The pure geometry is tested first, then the whole path through a fake that
 * records each request instead of moving anything.
 */
#include "tools/windows/WindowManager.h"
#include "support/FakeWindowFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Zone = WindowManager::Zone;
using Screen = WindowFrames::Screen;

namespace {

// The tolerance is needed because a third of 1424 has no exact binary form. Comparing the four
// numbers one by one makes a failure name the coordinate that is off.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

TEST(WindowManager, ThirteenZonesOfTheInsetVisibleFrame) {
    // 1440 × 900 with a 25-point bar, gap 8.
    const QRectF r(8, 8, 1424, 859);
    const double third = 1424.0 / 3;
    struct Case {
        Zone zone;
        QRectF frame;
        QPointF accessibilityCorner;
    };
    // Frames are y up, corners y down. The top half starts at 8 + 429.5 = 437.5, and its corner is
    // 900 - (437.5 + 429.5) = 33, just below the bar and the gap. The centre zone takes 70 % of
    // the width and 76 % of the height: 996.8 × 652.84, with (1424 - 996.8) / 2 = 213.6 left on
    // either side, so x is 221.6.
    const QList<Case> cases = {
        {Zone::leftHalf, {8, 8, 712, 859}, {8, 33}},
        {Zone::rightHalf, {720, 8, 712, 859}, {720, 33}},
        {Zone::topHalf, {8, 437.5, 1424, 429.5}, {8, 33}},
        {Zone::bottomHalf, {8, 8, 1424, 429.5}, {8, 462.5}},
        {Zone::topLeft, {8, 437.5, 712, 429.5}, {8, 33}},
        {Zone::topRight, {720, 437.5, 712, 429.5}, {720, 33}},
        {Zone::bottomLeft, {8, 8, 712, 429.5}, {8, 462.5}},
        {Zone::bottomRight, {720, 8, 712, 429.5}, {720, 462.5}},
        {Zone::maximize, {8, 8, 1424, 859}, {8, 33}},
        {Zone::center, {221.6, 111.08, 996.8, 652.84}, {221.6, 136.08}},
        {Zone::leftThird, {8, 8, third, 859}, {8, 33}},
        {Zone::centerThird, {8 + third, 8, third, 859}, {8 + third, 33}},
        {Zone::rightThird, {8 + 2 * third, 8, third, 859}, {957.0 + 1.0 / 3, 33}},
    };
    // A zone added to the enumeration without a row here fails at this point.
    ASSERT_EQ(cases.size(), WindowManager::allZones().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(WindowManager::rawValue(c.zone).toStdString());
        const QRectF frame = WindowManager::frame(c.zone, r);
        expectRect(frame, c.frame);
        const QRectF ax = WindowManager::toAccessibility(frame, 900);
        EXPECT_NEAR(ax.x(), c.accessibilityCorner.x(), 1e-9);
        EXPECT_NEAR(ax.y(), c.accessibilityCorner.y(), 1e-9);
        EXPECT_EQ(WindowManager::zoneFromRaw(WindowManager::rawValue(c.zone)), c.zone);
    }
    // An unknown name gives no zone rather than some default one.
    EXPECT_EQ(WindowManager::zoneFromRaw("LeftHalf"), std::nullopt);
    // Neighbours meet exactly.
    EXPECT_EQ(WindowManager::frame(Zone::leftThird, r).right(),
              WindowManager::frame(Zone::centerThird, r).left());
}

TEST(WindowManager, ScreenOfTheWindowsTopLeftCorner) {
    const Screen primary{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
    const Screen left{{-1280, 100, 1280, 800}, {-1280, 100, 1280, 800}};
    const Screen above{{0, 900, 1440, 900}, {0, 900, 1440, 900}};
    struct Case {
        const char* name;
        QList<Screen> screens;
        std::optional<QPointF> corner;
        Screen expected;
    };
    // Corners are y down and get flipped with the primary height before the lookup: (-500, 300)
    // becomes (-500, 600), inside the left screen's 100…900. A screen owns its left and lower
    // edges but not its upper one, so (10, 0), flipped to y 900, lies on the screen above, or on
    // none if there is no such screen.
    const QList<Case> cases = {
        {"on the primary", {left, primary}, QPointF(100, 100), primary},
        {"left of the primary", {primary, left}, QPointF(-500, 300), left},
        {"on no screen: the main one", {left, primary}, QPointF(5000, 5000), primary},
        {"unreadable position: the main one", {left, primary}, std::nullopt, primary},
        {"top edge belongs to the screen above", {primary, above}, QPointF(10, 0), above},
        {"top edge without a screen above: the main one", {left, primary}, QPointF(10, 0), primary},
        {"left edge counts as inside", {primary, left}, QPointF(-1280, 300), left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowFrames frames;
        frames.screenList = c.screens;
        frames.main = primary;
        // Leaving the position out is how the fake plays a window whose corner cannot be read.
        if (c.corner)
            frames.positions.insert(1, *c.corner);
        EXPECT_EQ(WindowManager::screen(frames, 1), c.expected);
    }
}

TEST(WindowManager, PrimaryHeightComesFromTheScreenAtTheOrigin) {
    const Screen primary{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
    const Screen other{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};
    // The screen at the origin wins even when another one is passed as the main screen. Without
    // one at the origin the height is the main screen's 1080, and with no screens at all it is 0.
    EXPECT_EQ(WindowManager::primaryHeight({other, primary}, other), 900);
    EXPECT_EQ(WindowManager::primaryHeight({other}, other), 1080);
    EXPECT_EQ(WindowManager::primaryHeight({}, std::nullopt), 0);
    EXPECT_EQ(WindowManager::toGlobal({30, 40}, 900), QPointF(30, 860));
}

TEST(WindowManager, ApplyAsksTheFrontWindowForItsZone) {
    struct Case {
        const char* name;
        Zone zone;
        double gap;
        QRectF request;
        Qt::Edges pin;
    };
    // Requests are y down. With gap 0 the bottom half is 875 / 2 = 437.5 high and starts at 900 -
    // 437.5 = 462.5. The pin names the edges that are to stay put, so a zone at the right or
    // bottom of the screen pins that side. A gap of -10 adds 20 to both sizes and moves the corner
    // from (0, 25) to (-10, 15).
    const QList<Case> cases = {
        {"left half", Zone::leftHalf, 8, {8, 33, 712, 859}, Qt::LeftEdge | Qt::TopEdge},
        {"gap 0 fills the visible frame", Zone::maximize, 0, {0, 25, 1440, 875}, Qt::LeftEdge | Qt::TopEdge},
        {"right third keeps its right edge",
         Zone::rightThird,
         0,
         {960, 25, 480, 875},
         Qt::RightEdge | Qt::TopEdge},
        {"bottom right", Zone::bottomRight, 0, {720, 462.5, 720, 437.5}, Qt::RightEdge | Qt::BottomEdge},
        {"bottom half", Zone::bottomHalf, 0, {0, 462.5, 1440, 437.5}, Qt::LeftEdge | Qt::BottomEdge},
        {"a negative gap grows past the frame",
         Zone::maximize,
         -10,
         {-10, 15, 1460, 895},
         Qt::LeftEdge | Qt::TopEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowFrames frames = FakeWindowFrames::laptop();
        const std::optional<QRectF> target = WindowManager::apply(frames, c.zone, c.gap);
        ASSERT_TRUE(target);
        ASSERT_EQ(frames.requests.size(), 1);
        expectRect(frames.requests[0].frame, c.request);
        // The returned target is still y up, so it must be flipped before it can match the
        // request.
        expectRect(WindowManager::toAccessibility(*target, 900), c.request);
        EXPECT_EQ(frames.requests[0].pin, c.pin);
        // The bounds are the visible frame without the gap, the same for each case, even where a
        // negative gap makes the request larger.
        expectRect(frames.requests[0].bounds, {0, 25, 1440, 875});
    }
}

TEST(WindowManager, ApplyUsesTheScreenTheWindowIsOn) {
    FakeWindowFrames frames = FakeWindowFrames::laptop();
    const Screen left{{-1280, 100, 1280, 800}, {-1280, 100, 1280, 780}};
    frames.screenList.append(left);
    // The corner flips to y 700, which is on the left screen. Its visible width of 1280 halves to
    // the 640 expected below.
    frames.positions[7] = QPointF(-600, 200);
    ASSERT_TRUE(WindowManager::apply(frames, Zone::leftHalf, 0));
    // y up 100…880 is y down 20…800 under a 900-high primary.
    expectRect(frames.requests[0].frame, {-1280, 20, 640, 780});
}

TEST(WindowManager, NothingMovesWithoutAWindowAScreenOrAUsableGap) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        bool front;
        bool screens;
        double gap;
    };
    // A gap of 438 takes 876 from a height of 875 and leaves -1, although the width would still be
    // 564. Doubling 1e308 overflows a double, and NaN fails ordinary comparisons, so a plain check
    // for a size below zero would not stop it.
    const QList<Case> cases = {
        {"no front window", false, true, 8},          {"no screen at all", true, false, 8},
        {"gap not a number", true, true, nan},        {"infinite gap", true, true, inf},
        {"gap beyond any screen", true, true, 1e308}, {"gap larger than half the height", true, true, 438},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowFrames frames = FakeWindowFrames::laptop();
        if (!c.front)
            frames.front.reset();
        // The main screen has to go as well, since the lookup falls back to it when the list has
        // no match.
        if (!c.screens) {
            frames.screenList.clear();
            frames.main.reset();
        }
        EXPECT_EQ(WindowManager::apply(frames, Zone::maximize, c.gap), std::nullopt);
        EXPECT_TRUE(frames.requests.isEmpty());
    }
}

} // namespace
