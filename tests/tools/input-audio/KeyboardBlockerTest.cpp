/*
 * Tests the blocker alone, on a fake grab and a fake clock: which key events count, when Esc
 * presses add up to an unlock, and how start and stop treat the grab. Its callbacks only raise two
 * counters, and they run within the key event itself, so results can be read at once without an
 * event loop.
 */
#include "tools/input-audio/KeyboardBlocker.h"
#include "support/FakeKeyboardGrab.h"
#include "support/FakeSessionClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr quint32 kEsc = 53;
constexpr quint32 kA = 0;

// The grab and the clock are declared before the blocker because it is built from them and must be
// destroyed first.
struct Blocker {
    Blocker() {
        blocker.onKeyBlocked = [this] { ++blocked; };
        blocker.onUnlockSequence = [this] { ++unlocks; };
    }
    FakeKeyboardGrab grab;
    FakeSessionClock clock;
    KeyboardBlocker blocker{grab, clock};
    int blocked = 0;
    int unlocks = 0;
};

TEST(KeyboardBlocker, EscPressesUnlockOnlyWithinTwoSeconds) {
    struct Case {
        const char* name;
        QList<int> pressesMs;
        bool escRule;
        int unlocks;
        qsizetype left;
    };
    // A press counts while it is at most 2000 ms old. For 0, 1500, 2100, 3500: at 2100 the first
    // has dropped out, and at 3500 the one from 1500 is exactly 2000 ms old, so three remain and
    // unlock. At 4200 both earlier ones are too old, leaving one. An unlock empties the list, so
    // six quick presses give two.
    const QList<Case> cases = {
        {"inside", {0, 1000, 1900}, true, 1, 0},
        {"at the window's end", {0, 1000, 2000}, true, 1, 0},
        {"past it: the first drops out", {0, 1500, 2100}, true, 0, 2},
        {"a fourth press completes it", {0, 1500, 2100, 3500}, true, 1, 0},
        {"the fourth too late", {0, 1500, 2100, 4200}, true, 0, 1},
        {"rule off", {0, 100, 200, 300}, false, 0, 0},
        {"six quick presses unlock twice", {0, 10, 20, 30, 40, 50}, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Blocker b;
        b.blocker.escUnlockEnabled = c.escRule;
        ASSERT_TRUE(b.blocker.start());
        int at = 0;
        for (int press : c.pressesMs) {
            // Press times count from the start of the case, but the clock moves by steps: 1500
            // then 2100 advances it by 600.
            b.clock.advance(std::chrono::milliseconds(press - at));
            at = press;
            b.grab.keyDown(kEsc);
        }
        EXPECT_EQ(b.unlocks, c.unlocks);
        EXPECT_EQ(b.blocker.escTimestamps().size(), c.left);
        // Every Esc key-down is a swallowed key too.
        EXPECT_EQ(b.blocked, c.pressesMs.size());
    }
}

TEST(KeyboardBlocker, OnlyKeyDownsCount) {
    Blocker b;
    ASSERT_TRUE(b.blocker.start());
    b.grab.keyDown(kA);
    b.grab.keyDown(kA); // a held key repeats
    b.grab.keyUp(kA);
    b.grab.modifierChange();
    b.grab.keyDown(kEsc);
    b.grab.keyUp(kEsc);
    // Two key-downs of A and one of Esc; key-ups and modifier changes add nothing.
    EXPECT_EQ(b.blocked, 3);
    EXPECT_EQ(b.blocker.escTimestamps().size(), 1);
    EXPECT_EQ(b.unlocks, 0);
}

TEST(KeyboardBlocker, StartAndStopAreIdempotent) {
    Blocker b;
    ASSERT_TRUE(b.blocker.start());
    EXPECT_TRUE(b.blocker.start());
    EXPECT_EQ(b.grab.grabCount, 1);
    // Leaves one Esc press pending, which stop() must forget.
    b.grab.keyDown(kEsc);
    b.blocker.stop();
    EXPECT_FALSE(b.grab.isHeld());
    EXPECT_TRUE(b.blocker.escTimestamps().isEmpty());
    b.blocker.stop();
    EXPECT_EQ(b.grab.releaseCount, 1);

    // A new start begins with no Esc presses: two more do not complete a sequence.
    ASSERT_TRUE(b.blocker.start());
    b.grab.keyDown(kEsc);
    b.grab.keyDown(kEsc);
    EXPECT_EQ(b.unlocks, 0);
}

// A failed start must leave no half-running state, or the later start would take itself for a
// repeat and never grab.
TEST(KeyboardBlocker, RefusedGrabLeavesItStopped) {
    Blocker b;
    b.grab.refuse = true;
    EXPECT_FALSE(b.blocker.start());
    EXPECT_FALSE(b.blocker.isRunning());
    b.grab.refuse = false;
    EXPECT_TRUE(b.blocker.start());
}

} // namespace
