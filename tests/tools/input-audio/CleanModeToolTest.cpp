/*
 * Tests the lock's rules without a real keyboard or real time: settings, countdown, status,
 * counting, unlocking and failure. Key presses enter through the fake grab, and time moves only
 * when a test advances the fake clock. The tool's reactions to keys are queued, so the event loop
 * must turn before its state is read; type() does that itself. Outcomes are checked both on the
 * tool and on the ports, whose grab, release, prompt and timer counts reveal work done twice or
 * left behind.
 */
#include "tools/input-audio/CleanModeTool.h"
#include "support/TestPorts.h"
#include "tools/input-audio/CleanModeOverlayController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using AutoUnlock = CleanModeTool::AutoUnlock;
using UnlockMethod = CleanModeTool::UnlockMethod;

namespace {

// Key codes as the fake grab delivers them. kEsc is the one the Esc rule counts; kA serves as a
// key with no special meaning.
constexpr quint32 kEsc = 53;
constexpr quint32 kA = 0;

// Builds the tool on the first call of tool(), so a test can fill the ports first. The tool is
// declared after the ports and thus destroyed before them, which it needs because it releases the
// keyboard through them on its way out.
struct CleanMode {
    CleanModeTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<CleanModeTool>(ports.accessibility, ports.keyboardGrab, ports.clock,
                                                     *ports.defaults);
        return *m_tool;
    }
    // The blocker's callbacks run on a later turn of the event loop.
    void settle() { QCoreApplication::processEvents(); }
    // Sends all the key-downs before the event loop turns, with no key-ups, so the queued
    // callbacks of one call run together at the end.
    void type(quint32 key, int times = 1) {
        for (int i = 0; i < times; ++i)
            ports.keyboardGrab.keyDown(key);
        settle();
    }

    TestPorts ports;

private:
    std::unique_ptr<CleanModeTool> m_tool;
};

TEST(CleanModeTool, SettingsFallBackAndAreRewrittenOnEveryAssignment) {
    struct Case {
        std::optional<QString> autoUnlock;
        std::optional<QString> unlock;
        AutoUnlock expectedAuto;
        UnlockMethod expectedMethod;
    };
    // An unset or unknown value gives the default, one minute and triple Esc. Matching is
    // case-sensitive: "M5" is not read as five minutes.
    const QList<Case> cases = {
        {std::nullopt, std::nullopt, AutoUnlock::m1, UnlockMethod::escTriple},
        {"m10", "button", AutoUnlock::m10, UnlockMethod::button},
        {"manual", "touchID", AutoUnlock::manual, UnlockMethod::touchID},
        {"forever", "", AutoUnlock::m1, UnlockMethod::escTriple},
        {"M5", "ESCTRIPLE", AutoUnlock::m1, UnlockMethod::escTriple},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoUnlock.value_or("<none>").toStdString());
        CleanMode cm;
        if (c.autoUnlock)
            cm.ports.defaults->setString("cm.autoUnlock", *c.autoUnlock);
        if (c.unlock)
            cm.ports.defaults->setString("cm.unlock", *c.unlock);
        EXPECT_EQ(cm.tool().autoUnlock(), c.expectedAuto);
        EXPECT_EQ(cm.tool().unlockMethod(), c.expectedMethod);
        // Reading corrects nothing.
        EXPECT_EQ(cm.ports.defaults->string("cm.autoUnlock"), c.autoUnlock);
    }

    CleanMode cm;
    cm.ports.defaults->setString("cm.unlock", "bogus");
    int changes = 0;
    QObject::connect(&cm.tool(), &QuinbleTool::changed, [&changes] { ++changes; });
    // The unknown "bogus" already reads as escTriple, so this assignment changes nothing for the
    // user. It must still write, or the bad value would stay in the store.
    cm.tool().setUnlockMethod(UnlockMethod::escTriple); // the value it already has
    EXPECT_EQ(cm.ports.defaults->string("cm.unlock"), "escTriple");
    cm.tool().setAutoUnlock(AutoUnlock::m1);
    EXPECT_EQ(cm.ports.defaults->string("cm.autoUnlock"), "m1");
    // Writing an equal value is silent; only the real change to s30 below emits the signal.
    EXPECT_EQ(changes, 0);
    cm.tool().setAutoUnlock(AutoUnlock::s30);
    EXPECT_EQ(changes, 1);
}

TEST(CleanModeTool, CountdownRoundsHalvesAway) {
    struct Case {
        AutoUnlock autoUnlock;
        std::chrono::milliseconds elapsed;
        std::optional<QString> text;
    };
    // The time left is rounded to whole seconds before it is formatted. After 500 ms of a minute,
    // 59.5 s becomes 60 and shows as 1:00; after 1499 ms, 58.501 s becomes 59. After 29.6 s of 30,
    // the 0.4 s left shows as 0:00 although the lock still holds.
    const QList<Case> cases = {
        {AutoUnlock::m10, 0ms, "Auto-unlocks in 10:00"},    {AutoUnlock::m3, 55s, "Auto-unlocks in 2:05"},
        {AutoUnlock::m1, 500ms, "Auto-unlocks in 1:00"},  // 59.5 s left
        {AutoUnlock::m1, 1499ms, "Auto-unlocks in 0:59"}, // 58.501 s left
        {AutoUnlock::s30, 29600ms, "Auto-unlocks in 0:00"}, {AutoUnlock::manual, 0ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CleanModeTool::rawValue(c.autoUnlock).toStdString());
        CleanMode cm;
        cm.tool().setAutoUnlock(c.autoUnlock);
        ASSERT_TRUE(cm.tool().activate());
        cm.ports.clock.advance(c.elapsed);
        // The text follows the clock at the moment of the call, not the last half-second tick: at
        // the 29.5 s tick the 0.5 s left would still round up to 0:01.
        EXPECT_EQ(cm.tool().countdownText(), c.text);
    }
    CleanMode unlocked;
    EXPECT_EQ(unlocked.tool().countdownText(), std::nullopt);
}

// The dashboard row offers the lock only where a tap can take the keyboard, and says why elsewhere.
TEST(CleanModeTool, StatusSaysWhyATapCannotLock) {
    const struct {
        bool trusted;
        bool grabRefused;
        const char* status;
    } cases[] = {
        {true, false, "Keyboard locked"},
        {false, false, "Needs an X11 session"},
        {true, true, "Keyboard held by another program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        CleanMode cm;
        cm.ports.accessibility.trusted = c.trusted;
        cm.ports.keyboardGrab.refuse = c.grabRefused;
        // Before the first try only missing trust is known. A keyboard held elsewhere still offers
        // the tap, and its status changes once activate() has been refused.
        EXPECT_EQ(cm.tool().status(), c.trusted ? "Tap to lock keyboard" : c.status);
        cm.tool().activate();
        EXPECT_EQ(cm.tool().status(), c.status);
    }
    // Once the other program lets go, a tap locks and the row says so.
    CleanMode cm;
    // A refusal must not stick: after a lock that worked, unlocking returns to the plain offer
    // instead of the old reason.
    cm.ports.keyboardGrab.refuse = true;
    cm.tool().activate();
    cm.ports.keyboardGrab.refuse = false;
    ASSERT_TRUE(cm.tool().activate());
    cm.tool().deactivate();
    EXPECT_EQ(cm.tool().status(), "Tap to lock keyboard");
}

TEST(CleanModeTool, LockSwallowsAndCountsThenEscUnlocks) {
    CleanMode cm;
    ASSERT_TRUE(cm.tool().activate());
    EXPECT_TRUE(cm.tool().isActive());
    EXPECT_EQ(cm.tool().status(), "Keyboard locked");
    EXPECT_TRUE(cm.ports.keyboardGrab.isHeld());
    ASSERT_NE(cm.tool().overlay(), nullptr);
    EXPECT_EQ(cm.tool().overlay()->windows().size(), QGuiApplication::screens().size());

    // A second activate changes nothing.
    EXPECT_TRUE(cm.tool().activate());
    EXPECT_EQ(cm.ports.keyboardGrab.grabCount, 1);
    // One 500 ms timer means that the second activate started no extra ticking; after the unlock
    // the count must be back at zero.
    EXPECT_EQ(cm.ports.clock.running(500ms), 1);

    cm.type(kA, 4);
    cm.ports.keyboardGrab.keyUp(kA);
    // Four key-downs count and the key-up does not. The three Esc presses below are blocked keys
    // as well, which makes seven.
    EXPECT_EQ(cm.tool().blockedCount(), 4);
    cm.type(kEsc, 3);
    EXPECT_FALSE(cm.tool().isActive());
    EXPECT_EQ(cm.tool().blockedCount(), 7); // kept after unlock
    EXPECT_FALSE(cm.ports.keyboardGrab.isHeld());
    EXPECT_EQ(cm.tool().overlay(), nullptr);
    EXPECT_EQ(cm.ports.clock.running(500ms), 0);
    EXPECT_EQ(cm.tool().endDate(), std::nullopt);

    cm.tool().deactivate(); // unlocked: nothing happens
    // Still the single release from the Esc unlock: deactivating an unlocked tool must not release
    // the grab again.
    EXPECT_EQ(cm.ports.keyboardGrab.releaseCount, 1);

    // The next lock counts from zero.
    ASSERT_TRUE(cm.tool().activate());
    EXPECT_EQ(cm.tool().blockedCount(), 0);
}

// The touchID method treats Esc just as the button method does: the presses are swallowed and
// counted, but never unlock.
TEST(CleanModeTool, MethodDecidesWhetherEscCountsEvenDuringALock) {
    for (UnlockMethod method : {UnlockMethod::button, UnlockMethod::touchID}) {
        CleanMode cm;
        cm.tool().setUnlockMethod(method);
        ASSERT_TRUE(cm.tool().activate());
        cm.type(kEsc, 3);
        EXPECT_TRUE(cm.tool().isActive());
        EXPECT_EQ(cm.tool().blockedCount(), 3);

        // Switched while locked, the Esc rule applies at once.
        cm.tool().setUnlockMethod(UnlockMethod::escTriple);
        cm.type(kEsc, 3);
        EXPECT_FALSE(cm.tool().isActive());
    }
}

TEST(CleanModeTool, TimerUnlocksAtTheEndDate) {
    CleanMode cm;
    cm.tool().setAutoUnlock(AutoUnlock::s30);
    ASSERT_TRUE(cm.tool().activate());
    const qint64 ticksBefore = cm.tool().tick();
    cm.ports.clock.advance(29500ms);
    EXPECT_TRUE(cm.tool().isActive());
    // One tick per 500 ms: 29500 / 500 = 59. The lock holds through all of them and ends when the
    // clock reaches exactly 30 s.
    EXPECT_EQ(cm.tool().tick(), ticksBefore + 59);
    cm.ports.clock.advance(500ms);
    EXPECT_FALSE(cm.tool().isActive());

    CleanMode manual;
    manual.tool().setAutoUnlock(AutoUnlock::manual);
    ASSERT_TRUE(manual.tool().activate());
    // The manual choice sets no end date, so even an hour on the clock leaves the lock in place.
    EXPECT_EQ(manual.tool().endDate(), std::nullopt);
    manual.ports.clock.advance(3600s);
    EXPECT_TRUE(manual.tool().isActive());
}

// The two failures take different paths. Without trust the user is prompted once and the grab is
// never tried; with trust a refused grab brings no prompt. Neither may leave the tool active, and
// the refused one leaves no overlay or timer.
TEST(CleanModeTool, MissingTrustOrARefusedGrabAsksForPermission) {
    CleanMode untrusted;
    untrusted.ports.accessibility.trusted = false;
    EXPECT_FALSE(untrusted.tool().activate());
    EXPECT_TRUE(untrusted.tool().needsPermission());
    EXPECT_EQ(untrusted.ports.accessibility.prompts, 1);
    EXPECT_EQ(untrusted.ports.keyboardGrab.grabCount, 0);
    EXPECT_FALSE(untrusted.tool().isActive());

    CleanMode refused;
    refused.ports.keyboardGrab.refuse = true;
    EXPECT_FALSE(refused.tool().activate());
    EXPECT_TRUE(refused.tool().needsPermission());
    EXPECT_EQ(refused.ports.accessibility.prompts, 0);
    EXPECT_EQ(refused.tool().overlay(), nullptr);
    EXPECT_EQ(refused.ports.clock.running(500ms), 0);

    // A later lock that works clears the card.
    refused.ports.keyboardGrab.refuse = false;
    EXPECT_TRUE(refused.tool().activate());
    EXPECT_FALSE(refused.tool().needsPermission());
}

TEST(CleanModeTool, DestroyingTheToolGivesTheKeyboardBack) {
    TestPorts ports;
    {
        // The inner scope ends the tool's life while the ports live on, so the release can be
        // checked afterwards.
        CleanModeTool tool(ports.accessibility, ports.keyboardGrab, ports.clock, *ports.defaults);
        ASSERT_TRUE(tool.activate());
        ports.keyboardGrab.keyDown(kA); // its count arrives after the tool is gone
    }
    EXPECT_FALSE(ports.keyboardGrab.isHeld());
    // Runs what the key press queued. A callback that still reached for the destroyed tool would
    // do so here.
    QCoreApplication::processEvents();
}

} // namespace
