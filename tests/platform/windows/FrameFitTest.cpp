/*
 * Checks `fitFrame` through one table: a target rectangle, size hints and pinned edges go in, and
 * the whole resulting rectangle is compared. The rows cover sizes raised to a minimum, cut to a
 * maximum or fitted to a base plus whole steps, and the position that keeps the pinned edges in
 * place as far as the screen allows.
 */
#include "platform/windows/FrameFit.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(FrameFit, SizeLimitsAndStepsKeepThePinnedEdges) {
    const QRect screen(0, 25, 1440, 875);
    const Qt::Edges topLeft = Qt::LeftEdge | Qt::TopEdge;
    const Qt::Edges topRight = Qt::RightEdge | Qt::TopEdge;
    const Qt::Edges bottomRight = Qt::RightEdge | Qt::BottomEdge;
    struct Case {
        const char* name;
        QRect target;
        SizeHints hints;
        Qt::Edges pin;
        QRect expected;
    };
    // Hints are listed as minimum, maximum, base and step. For a width of 720 with base 4 and step
    // 9, 79 whole steps fit, giving 4 + 711 = 715; pinned right, the left edge moves to 1440 - 715
    // = 725. With minimum 100, base 50 and step 30, a width of 80 is too small, so the result is
    // 110 although the target is 105.
    const QList<Case> cases = {
        {"no hints: the target", {0, 25, 720, 875}, {}, topLeft, {0, 25, 720, 875}},
        {"steps from the base, pinned left",
         {0, 25, 720, 875},
         {{}, {}, {4, 6}, {9, 17}},
         topLeft,
         {0, 25, 715, 873}},
        {"steps pinned right", {720, 25, 720, 875}, {{}, {}, {4, 6}, {9, 17}}, topRight, {725, 25, 715, 873}},
        {"steps pinned bottom right",
         {721, 463, 719, 437},
         {{}, {}, {0, 0}, {9, 17}},
         bottomRight,
         {729, 475, 711, 425}},
        {"minimum wider than the zone grows left on the right edge",
         {960, 25, 480, 875},
         {{600, 100}, {}, {}, {1, 1}},
         topRight,
         {840, 25, 600, 875}},
        {"minimum wider than the zone stays on screen on the left edge",
         {1200, 25, 240, 875},
         {{600, 100}, {}, {}, {1, 1}},
         topLeft,
         {840, 25, 600, 875}},
        {"maximum smaller than the zone",
         {0, 25, 1440, 875},
         {{}, {800, 600}, {}, {1, 1}},
         topLeft,
         {0, 25, 800, 600}},
        {"a base under the minimum steps up to it",
         {0, 25, 105, 875},
         {{100, 0}, {}, {50, 0}, {30, 1}},
         topLeft,
         {0, 25, 110, 875}},
        {"wider than the screen: the left edge wins",
         {0, 25, 720, 875},
         {{2000, 0}, {}, {}, {1, 1}},
         topRight,
         {0, 25, 2000, 875}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitFrame(c.target, c.hints, c.pin, screen), c.expected);
    }
}

} // namespace
