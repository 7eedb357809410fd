/*
 * Tests the snap tool from stored settings through key registration to the moved window and the
 * flash shown over it. Creating the tool reads the settings and grabs its keys, so a test prepares
 * stored values and keys held by others before it first asks for the tool. A press then goes
 * through the fake grabber to the tool, which checks trust, sends a request to the fake frames and
 * flashes the target. Status, colour and the list of missing keys are derived from trust, the
 * switch and the refused grabs.
 */
#include "tools/windows/WindowSnapTool.h"
#include "app/AppState.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/windows/SnapFlashWindow.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using Zone = WindowManager::Zone;

namespace {

constexpr quint32 kLeftArrow = 123;
// The status texts below show this mask as Ctrl+Alt.
constexpr quint32 kModifiers = 0x1800;

// Creates the tool on the first call of tool(), which leaves a test time to change the ports.
// Until then nothing is grabbed and press() finds no key to press. The tool is declared after the
// ports it refers to, so it is destroyed before them.
struct Snap {
    Snap() { ports.windowFrames = FakeWindowFrames::laptop(); }
    WindowSnapTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<WindowSnapTool>(ports.hotKeys, *ports.defaults, ports.accessibility,
                                                      ports.windowFrames);
        return *m_tool;
    }
    // Presses the tool's hot key for a key code and lets the action run.
    void press(quint32 keyCode) {
        // The identifier is looked up by key and modifiers because it changes with each
        // registration.
        for (auto it = ports.grabber.grabs.cbegin(); it != ports.grabber.grabs.cend(); ++it) {
            if (it->keyCode == keyCode && it->modifiers == kModifiers)
                ports.grabber.press(it.key());
        }
        QCoreApplication::processEvents();
    }

    TestPorts ports;

private:
    std::unique_ptr<WindowSnapTool> m_tool;
};

TEST(WindowSnapTool, SettingsAreReadOnceAndWrittenOnEveryAssignment) {
    Snap off;
    off.ports.defaults->setBool("snap.enabled", false);
    off.ports.defaults->setDouble("snap.gap", 12.5);
    EXPECT_FALSE(off.tool().enabled());
    EXPECT_EQ(off.tool().gap(), 12.5);
    EXPECT_TRUE(off.tool().hotKeyIDs().isEmpty());

    Snap fresh;
    EXPECT_TRUE(fresh.tool().enabled());
    EXPECT_EQ(fresh.tool().gap(), 8);
    EXPECT_FALSE(fresh.ports.defaults->contains("snap.enabled")); // reading writes nothing
    int changes = 0;
    QObject::connect(&fresh.tool(), &QuinbleTool::changed, [&changes] { ++changes; });
    // Assigning the value already in use still writes it to the defaults, but does not signal a
    // change.
    fresh.tool().setGap(8);
    EXPECT_EQ(fresh.ports.defaults->value("snap.gap"), UserDefaults::Value(8.0));
    EXPECT_EQ(changes, 0);
    // NaN is unequal to itself, so comparing old and new with a plain != would signal the second
    // assignment too.
    fresh.tool().setGap(std::numeric_limits<double>::quiet_NaN());
    fresh.tool().setGap(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(changes, 1);
}

// An edited gap is read into the page slider's 0…32 points, so a snap always has a frame to go to.
TEST(WindowSnapTool, AStoredGapIsUsedWithinTheSlidersRange) {
    // Finite numbers are clamped to the range, so 1e300 becomes 32 and -1e9 becomes 0. Values that
    // are not finite, or not a number at all, fall back to the default of 8.
    const struct {
        UserDefaults::Value stored;
        double gap;
    } cases[] = {
        {1e300, 32},
        {-1e9, 0},
        {std::numeric_limits<qint64>::min(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 8},
        {std::numeric_limits<double>::infinity(), 8},
        {QString("wide"), 8},
        {12.5, 12.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << &c - cases);
        Snap stored;
        stored.ports.defaults->setValue("snap.gap", c.stored);
        // This call creates the tool, so the stored value has to be in place before it, and the
        // keys are grabbed by the time of the press.
        EXPECT_EQ(stored.tool().gap(), c.gap);
        stored.press(kLeftArrow);
        Snap assigned;
        assigned.tool().setGap(c.gap);
        assigned.press(kLeftArrow);
        ASSERT_EQ(stored.ports.windowFrames.requests.size(), 1);
        ASSERT_EQ(assigned.ports.windowFrames.requests.size(), 1);
        EXPECT_EQ(stored.ports.windowFrames.requests[0].frame, assigned.ports.windowFrames.requests[0].frame);
    }
}

TEST(WindowSnapTool, EveryAssignmentReregistersOnlyItsOwnKeys) {
    TestPorts ports;
    AppState app(ports.ports());
    WindowSnapTool& tool = app.windowSnap();
    const QList<quint32> first = tool.hotKeyIDs();
    ASSERT_EQ(first, (QList<quint32>{3, 4, 5, 6, 7}));

    tool.assignEnabled(true); // unchanged, yet five new identifiers
    const QList<quint32> second = tool.hotKeyIDs();
    ASSERT_EQ(second.size(), 5);
    // Old identifiers are not handed out again, so one kept from before the change cannot refer to
    // a new key.
    EXPECT_GT(second.first(), first.last());
    for (quint32 id : first)
        EXPECT_FALSE(ports.hotKeys.isRegistered(id));
    EXPECT_EQ(ports.defaults->value("snap.enabled"), UserDefaults::Value(true));

    tool.assignEnabled(false);
    EXPECT_TRUE(tool.hotKeyIDs().isEmpty());
    for (quint32 id : second)
        EXPECT_FALSE(ports.hotKeys.isRegistered(id));
    // Mic mute's and text capture's keys, and the shortcut actions' after them, stay grabbed.
    for (quint32 id : QList<quint32>{1, 2, 8}) {
        EXPECT_TRUE(ports.hotKeys.isRegistered(id)) << id;
        EXPECT_TRUE(ports.grabber.grabs.contains(id)) << id;
    }
}

TEST(WindowSnapTool, ARefusedKeyStillUsesItsIdentifier) {
    TempLogFolder logs;
    Snap snap;
    snap.ports.grabber.taken.insert({kLeftArrow, kModifiers});
    // Left would have been 1. The refusal uses that number up, and the four keys that were granted
    // get 2 to 5.
    EXPECT_EQ(snap.tool().hotKeyIDs(), (QList<quint32>{2, 3, 4, 5}));
}

TEST(WindowSnapTool, HotKeySnapsTheFrontWindowAndFlashes) {
    Snap snap;
    snap.tool();
    snap.press(kLeftArrow);
    ASSERT_EQ(snap.ports.windowFrames.requests.size(), 1);
    EXPECT_EQ(snap.ports.windowFrames.requests[0].frame, QRectF(8, 33, 712, 859));
    ASSERT_NE(snap.tool().flashWindow(), nullptr);
    EXPECT_EQ(snap.tool().flashWindow()->geometry(), QRect(8, 33, 712, 859));
    EXPECT_TRUE(snap.tool().flashWindow()->isVisible());
}

TEST(WindowSnapTool, WithoutTrustNothingMovesAndThePromptShows) {
    Snap snap;
    snap.ports.accessibility.trusted = false;
    snap.tool();
    // The keys are grabbed without trust as well, so the press reaches the tool and asks for the
    // first prompt; the direct snap asks for the second.
    snap.press(kLeftArrow);
    snap.tool().snap(Zone::maximize);
    EXPECT_TRUE(snap.ports.windowFrames.requests.isEmpty());
    EXPECT_EQ(snap.tool().flashWindow(), nullptr);
    EXPECT_EQ(snap.ports.accessibility.prompts, 2);
    EXPECT_EQ(snap.tool().status(), "Needs an X11 session");
    EXPECT_EQ(snap.tool().statusColor(), Theme::textMuted);
    // Switched on by default, yet nothing snaps: the dashboard counts it as inactive.
    EXPECT_TRUE(snap.tool().enabled());
    EXPECT_FALSE(snap.tool().isActive());

    // The dashboard's switch asks once more and turns the keys on anyway; it springs back off.
    snap.tool().assignEnabled(false);
    snap.tool().setActive(true);
    EXPECT_EQ(snap.ports.accessibility.prompts, 3);
    EXPECT_TRUE(snap.tool().enabled());
    EXPECT_FALSE(snap.tool().isActive());
    // The page's switch does not ask.
    snap.tool().assignEnabled(true);
    EXPECT_EQ(snap.ports.accessibility.prompts, 3);
}

TEST(WindowSnapTool, StatusNamesTheKeysAnotherProgramHolds) {
    TempLogFolder logs;
    struct Case {
        QList<quint32> taken;
        QString status;
        QColor color;
    };
    // One missing key is joined to the modifiers with a plus, several are listed after them. The
    // order is the one the tool registers in, Left, Right, Up, Down, not the numeric order of the
    // codes.
    const QList<Case> cases = {
        {{}, "On · Ctrl+Alt + arrows", Theme::greenSoft},
        {{123}, "Keys missing: Ctrl+Alt+Left", Theme::orangeSoft},
        // A stock window manager's desktop switching.
        {{123, 124, 126, 125}, "Keys missing: Ctrl+Alt + Left, Right, Up, Down", Theme::orangeSoft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        Snap snap;
        for (quint32 key : c.taken)
            snap.ports.grabber.taken.insert({key, kModifiers});
        EXPECT_EQ(snap.tool().missingKeys(), c.taken);
        EXPECT_EQ(snap.tool().status(), c.status);
        EXPECT_EQ(snap.tool().statusColor(), c.color);
        // Off, the tool means to hold no key: nothing is missing.
        snap.tool().assignEnabled(false);
        EXPECT_TRUE(snap.tool().missingKeys().isEmpty());
        // The text does not change when the tool is switched off; only the muted colour tells.
        EXPECT_EQ(snap.tool().status(), "On · Ctrl+Alt + arrows");
        EXPECT_EQ(snap.tool().statusColor(), Theme::textMuted);
    }
}

TEST(WindowSnapTool, AKeyTakenBackOrFreedShowsAtOnce) {
    TempLogFolder logs;
    Snap snap;
    int changes = 0;
    QObject::connect(&snap.tool(), &QuinbleTool::changed, [&changes] { ++changes; });
    // Return is registered last, so the last identifier belongs to Maximize.
    const quint32 maximize = snap.tool().hotKeyIDs().last();
    // Plays a grab that was granted at first and is refused afterwards. The tool drops its
    // identifier, leaving four, and signals once.
    snap.ports.grabber.refuseLater(maximize);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(snap.tool().missingKeys(), QList<quint32>{36});
    EXPECT_EQ(snap.tool().status(), "Keys missing: Ctrl+Alt+Return");
    EXPECT_EQ(snap.tool().hotKeyIDs().size(), 4);

    // Registered anew while on: the key is back.
    snap.tool().assignEnabled(true);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(snap.tool().missingKeys().isEmpty());
    EXPECT_EQ(snap.tool().statusColor(), Theme::greenSoft);
}

TEST(WindowSnapTool, StatusFollowsTrustNotTheSwitch) {
    Snap snap;
    snap.tool().assignEnabled(false);
    EXPECT_EQ(snap.tool().status(), "On · Ctrl+Alt + arrows");
    EXPECT_EQ(snap.tool().statusColor(), Theme::textMuted);
    snap.tool().assignEnabled(true);
    EXPECT_EQ(snap.tool().statusColor(), Theme::greenSoft);
}

TEST(WindowSnapTool, NoFrontWindowMeansNoFlash) {
    Snap snap;
    snap.ports.windowFrames.front.reset();
    // Without a front window there is no target frame, and the flash is created only for a snap
    // that has one.
    snap.tool().snap(Zone::leftHalf);
    EXPECT_EQ(snap.tool().flashWindow(), nullptr);
}

TEST(WindowSnapTool, ASecondSnapRestartsTheFlash) {
    Snap snap;
    snap.tool().snap(Zone::leftHalf);
    SnapFlashWindow* flash = snap.tool().flashWindow();
    ASSERT_NE(flash, nullptr);
    // A part of the first hold has passed, the fade-out has not begun.
    ASSERT_TRUE(QTest::qWaitFor([flash] { return flash->fadeOutRemainingMs() < 300; }, 30000));
    // The fade-out must still be pending here, or the second snap would not interrupt a running
    // hold and the comparison of remaining times would prove nothing.
    ASSERT_TRUE(flash->isFadeOutPending());
    const int remainingBefore = flash->fadeOutRemainingMs();
    snap.tool().snap(Zone::rightHalf);
    EXPECT_EQ(snap.tool().flashWindow(), flash); // one window, reused
    EXPECT_EQ(flash->geometry(), QRect(720, 33, 712, 859));
    // The hold starts over at its full length, so more time is left than the less than 300 ms
    // before the second snap.
    EXPECT_GT(flash->fadeOutRemainingMs(), remainingBefore);
    EXPECT_LT(flash->windowOpacity(), 0.5); // fading in again from 0

    // 0.35 s after the second snap the fade-out begins; by 0.63 s the window is gone.
    EXPECT_TRUE(QTest::qWaitFor([flash] { return !flash->isVisible(); }, 30000));
}

} // namespace
