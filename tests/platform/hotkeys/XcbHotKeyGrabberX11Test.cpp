/*
 * Tests hotkeys grabbed on a real X server. A second X client plays the keyboard by sending key
 * presses, or plays another application by grabbing a combination first; the grabber's events
 * reach HotKeyCenter, whose actions append to one list. Nothing runs until this thread processes
 * events, so each test sends keys, lets the event loop turn and then compares the whole list. The
 * order of entries and the absence of extra ones are both part of what is checked.
 */
#include "app/HotKeyCenter.h"
#include "core/FileLog.h"
#include "platform/hotkeys/XcbHotKeyGrabber.h"
#include "platform/hotkeys/XcbModifierMap.h"
#include "support/TempLogFolder.h"
#include "support/XTestClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The quint32 constants are the key codes given to HotKeyCenter; the quint8 ones below are X key
// codes for the same keys, used when keys are sent or grabbed directly on the server.
constexpr quint32 kM = 46;
constexpr quint32 kK = 40;
constexpr quint32 kD = 2;
constexpr quint8 kXM = 58;
constexpr quint8 kXK = 45;
constexpr quint8 kXD = 40;
// 0x900 is 0x800 (Alt) plus 0x100 (Super), as the log text "Alt+Super+M" shows.
constexpr quint32 kOptionCommand = 0x900;
constexpr quint32 kControlOption = 0x1800;

// Lets the GUI thread take in what the X server sent by now.
void settle(int ms = 150) {
    // Keeps processing events for the whole time instead of stopping at the first quiet moment,
    // since the server may send more a little later.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class XcbHotKeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(keyboard.isConnected()) << "no X display"; }

    // Under load the server's events can take a while: wait for as many as expected, then a little
    // longer so that an unwanted extra one still shows.
    void settleOn(const QStringList& expected) {
        (void)QTest::qWaitFor([&] { return events.size() >= expected.size(); }, 3000);
        settle();
    }

    quint32 record(quint32 keyCode, quint32 modifiers, const QString& name) {
        return center.registerHotKey(
            keyCode, modifiers, [this, name] { events << name + " down"; },
            [this, name] { events << name + " up"; });
    }

    TempLogFolder logs;
    // The center refers to the grabber, so the grabber is declared first and outlives it. The
    // keyboard is an X client with its own connection.
    XcbHotKeyGrabber grabber;
    HotKeyCenter center{grabber};
    XTestClient keyboard;
    QStringList events;
};

TEST_F(XcbHotKeyGrabberTest, PressRunsAfterTheLoopTurnsThenReleaseEvenWhenModifiersGoFirst) {
    ASSERT_NE(record(kM, kOptionCommand, "mute"), 0u);

    keyboard.press(XTestClient::alt);
    keyboard.press(XTestClient::super);
    keyboard.press(kXM);
    // The keys are sent, but the event loop has not turned since, so no action may have run yet.
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !events.isEmpty(); }, 5000));
    EXPECT_EQ(events, QStringList{"mute down"});

    // Modifiers go up before the key, so at the key's release they are no longer held. The release
    // action must still run, or a hold-to-talk key would stay on.
    keyboard.release(XTestClient::alt);
    keyboard.release(XTestClient::super);
    keyboard.release(kXM);
    settleOn({"mute down", "mute up"});
    EXPECT_EQ(events, (QStringList{"mute down", "mute up"}));
}

// An X grab matches the exact modifier state, and Num Lock and Caps Lock count as modifiers. A
// grab for Control+Alt alone would miss the key while a lock is on.
TEST_F(XcbHotKeyGrabberTest, FiresWhateverLockIsOn) {
    ASSERT_NE(record(kK, kControlOption, "awake"), 0u);
    const QList<QList<quint8>> lockSets = {
        {XTestClient::numLock}, {XTestClient::capsLock}, {XTestClient::numLock, XTestClient::capsLock}};
    for (const QList<quint8>& locks : lockSets) {
        events.clear();
        for (quint8 lock : locks)
            keyboard.tap({}, lock);
        keyboard.tap({XTestClient::control, XTestClient::alt}, kXK);
        settleOn({"awake down", "awake up"});
        // Switches the locks off again before the check, so that the next set starts from none.
        for (quint8 lock : locks)
            keyboard.tap({}, lock);
        EXPECT_EQ(events, (QStringList{"awake down", "awake up"}))
            << locks.size() << " locks, first " << locks[0];
    }
}

TEST_F(XcbHotKeyGrabberTest, CombinationHeldByAnotherClientIsRefusedAndLogged) {
    QDir().mkpath(logs.folder());
    XTestClient otherApp;
    const std::optional<quint16> mask = XcbModifierMap::read(otherApp.connection()).toX(kOptionCommand);
    ASSERT_TRUE(mask);
    // Must come before the registration below, as the server gives a combination to the first
    // client that asks.
    ASSERT_TRUE(otherApp.grabKey(kXM, *mask));

    EXPECT_EQ(record(kM, kOptionCommand, "mute"), 0u);
    // The refused registration used up identifier 1.
    EXPECT_EQ(record(kK, kControlOption, "awake"), 2u);

    FileLog::shared().drain();
    QFile log(FileLog::shared().logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(
        "[ERROR] Hotkey registration failed (Alt+Super+M) — likely already taken by another app"))
        << lines[0].toStdString();
}

TEST_F(XcbHotKeyGrabberTest, CombinationThisProcessHoldsIsRefused) {
    ASSERT_EQ(record(kD, kControlOption, "first"), 1u);
    EXPECT_EQ(record(kD, kControlOption, "second"), 0u);
    // One tap must bring one pair of events, from the first registration; the refused one must not
    // have replaced or joined it.
    keyboard.tap({XTestClient::control, XTestClient::alt}, kXD);
    settleOn({"first down", "first up"});
    EXPECT_EQ(events, (QStringList{"first down", "first up"}));
}

TEST_F(XcbHotKeyGrabberTest, DroppedIdentifierNeverFiresNorReturnsAndFreesTheKey) {
    const quint32 dropped = record(kD, kControlOption, "dropped");
    ASSERT_NE(dropped, 0u);
    center.drop(dropped);
    keyboard.tap({XTestClient::control, XTestClient::alt}, kXD);
    settle();
    EXPECT_TRUE(events.isEmpty());

    const quint32 again = record(kD, kControlOption, "again");
    // Identifiers are not reused, so a late event for the dropped one cannot reach the new
    // registration.
    EXPECT_EQ(again, dropped + 1);
    center.drop(again);
    XTestClient otherApp;
    // The server grants this grab only if no other client holds the combination, which shows that
    // drop() released it there too.
    EXPECT_TRUE(otherApp.grabKey(kXD, XCB_MOD_MASK_CONTROL |
                                          *XcbModifierMap::read(otherApp.connection()).toX(0x800)));
}

TEST_F(XcbHotKeyGrabberTest, HeldKeyFiresItsPressOnce) {
    ASSERT_NE(record(kK, kControlOption, "talk"), 0u);
    // By default X reports auto-repeat as pairs of release and press. Passed on as they come, they
    // would add further "talk down" and "talk up" entries during the 400 ms hold.
    keyboard.setRepeat(50, 20);
    keyboard.press(XTestClient::control);
    keyboard.press(XTestClient::alt);
    keyboard.press(kXK);
    settle(400);
    EXPECT_EQ(events, QStringList{"talk down"});
    keyboard.release(kXK);
    keyboard.release(XTestClient::alt);
    keyboard.release(XTestClient::control);
    settleOn({"talk down", "talk up"});
    EXPECT_EQ(events, (QStringList{"talk down", "talk up"}));
}

} // namespace
