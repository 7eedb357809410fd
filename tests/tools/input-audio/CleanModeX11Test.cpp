#include "platform/clock/SystemSessionClock.h"
#include "platform/keyboard/XcbKeyboardGrab.h"
#include "support/ClientWindow.h"
#include "support/DockWindow.h"
#include "support/Eventually.h"
#include "support/Pager.h"
#include "support/TestPorts.h"
#include "support/XTestClient.h"
#include "tools/input-audio/CleanModeOverlayController.h"
#include "tools/input-audio/CleanModeOverlayView.h"
#include "tools/input-audio/CleanModeTool.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

constexpr quint8 kXA = 38;
constexpr quint8 kXEscape = 9;
constexpr quint8 kLeftButton = 1;

// The lock on the real keyboard grab and clock, with another program's focused window as the victim.
class CleanModeX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(input.isConnected()) << "no X display";
        // A slow machine may hold a key down long enough to repeat it: each tap is one key here.
        const uint32_t off = XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(input.connection(), XCB_KB_AUTO_REPEAT_MODE, &off);
        ASSERT_TRUE(victim.waitUntilManaged());
        ASSERT_TRUE(victim.activate());
    }
    void TearDown() override {
        tool.deactivate();
        pager.switchTo(0);
    }

    void typeLetters(int count) {
        for (int i = 0; i < count; ++i)
            input.tap({}, kXA);
    }
    void tapEscape(int count) {
        for (int i = 0; i < count; ++i)
            input.tap({}, kXEscape);
    }
    // Every overlay is on screen and the window manager has been handed the overlays' own activations
    // (Qt asks for each once its window is mapped): a later activation or click has the last word.
    // The lock may end meanwhile, when it cannot be seen: its windows are asked for afresh each time.
    bool overlayShown() {
        const auto windows = [this] {
            return tool.overlay() ? tool.overlay()->windows() : QList<QWidget*>();
        };
        if (!eventually([&] {
                const QList<QWidget*> shown = windows();
                return !shown.isEmpty() && std::all_of(shown.cbegin(), shown.cend(), [](QWidget* window) {
                    return window->windowHandle()->isExposed();
                });
            }))
            return false;
        xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        return eventually([&] { return windows().contains(QApplication::activeWindow()); });
    }
    // Another client can take the keyboard (and gives it back at once).
    bool keyboardIsFree() {
        xcb_connection_t* c = input.connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
        return taken;
    }

    TestPorts ports;
    XcbKeyboardGrab grab;
    SystemSessionClock clock;
    CleanModeTool tool{ports.accessibility, grab, clock, *ports.defaults};
    XTestClient input;
    ClientWindow victim;
    Pager pager;
};

TEST_F(CleanModeX11Test, KeysNeverReachTheFocusedWindowUntilThreeEsc) {
    ASSERT_TRUE(tool.activate());
    ASSERT_TRUE(overlayShown());
    ASSERT_TRUE(victim.activate()); // focus back on the victim, under the overlay
    typeLetters(4);
    ASSERT_TRUE(eventually([this] { return tool.blockedCount() == 4; }));
    EXPECT_EQ(victim.keyPresses(), 0);

    tapEscape(3);
    ASSERT_TRUE(eventually([this] { return !tool.isActive(); }));
    EXPECT_EQ(tool.blockedCount(), 7);

    ASSERT_TRUE(victim.activate());
    typeLetters(2);
    EXPECT_TRUE(eventually([this] { return victim.keyPresses() == 2; }));
}

TEST_F(CleanModeX11Test, WithTheButtonMethodEscIsJustAnotherKey) {
    tool.setUnlockMethod(CleanModeTool::UnlockMethod::button);
    ASSERT_TRUE(tool.activate());
    tapEscape(3);
    ASSERT_TRUE(eventually([this] { return tool.blockedCount() == 3; }));
    QTest::qWait(100);
    EXPECT_TRUE(tool.isActive());
    EXPECT_EQ(victim.keyPresses(), 0);
}

TEST_F(CleanModeX11Test, AnotherProgramsGrabRefusesTheLock) {
    XTestClient other;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        other.connection(),
        xcb_grab_keyboard(other.connection(), 0,
                          xcb_setup_roots_iterator(xcb_get_setup(other.connection())).data->root,
                          XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->status, XCB_GRAB_STATUS_SUCCESS);
    free(reply);

    EXPECT_FALSE(tool.activate());
    EXPECT_TRUE(tool.needsPermission());
    EXPECT_EQ(tool.overlay(), nullptr);

    xcb_ungrab_keyboard(other.connection(), XCB_CURRENT_TIME);
    xcb_flush(other.connection());
    EXPECT_TRUE(eventually([this] { return tool.activate(); }));
    EXPECT_FALSE(tool.needsPermission());
}

TEST_F(CleanModeX11Test, AKilledLockFreesTheKeyboard) {
    QProcess holder;
    holder.start(QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-hold-keyboard"), {});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << "the holder did not start";
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), "held");
    EXPECT_FALSE(tool.activate());
    typeLetters(1);
    QTest::qWait(100);
    EXPECT_EQ(victim.keyPresses(), 0);

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(30000));
    // The server lets go of the grab once it has seen the connection close.
    ASSERT_TRUE(eventually([this] { return keyboardIsFree(); }));
    typeLetters(1);
    EXPECT_TRUE(eventually([this] { return victim.keyPresses() == 1; }));
    EXPECT_TRUE(tool.activate());
}

TEST_F(CleanModeX11Test, EveryMonitorGetsAnOverlayOverItsDock) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the test display has two monitors";
    DockWindow dock(screens[0]->geometry());
    ASSERT_TRUE(dock.waitForWorkArea());

    ASSERT_TRUE(tool.activate());
    const QList<QWidget*> windows = tool.overlay()->windows();
    ASSERT_EQ(windows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(eventually([&] { return windows[i]->geometry() == screens[i]->geometry(); }))
            << windows[i]->geometry().x() << "," << windows[i]->geometry().y() << " "
            << windows[i]->geometry().width() << "x" << windows[i]->geometry().height();
    }
    ASSERT_TRUE(overlayShown());

    // The mouse still works during the lock: a real click on the second monitor's button unlocks both.
    const QWidget* button = static_cast<CleanModeOverlayView*>(windows[1])->unlockButton();
    const QPoint centre = button->mapToGlobal(button->rect().center());
    ASSERT_TRUE(screens[1]->geometry().contains(centre));
    input.movePointer(centre.x(), centre.y());
    input.pressButton(kLeftButton);
    input.releaseButton(kLeftButton);
    EXPECT_TRUE(eventually([this] { return !tool.isActive(); }));
    EXPECT_EQ(tool.overlay(), nullptr);
}

// With four desktops, locked on the first (where xfwm4 used to put the lock on the last) or on another:
// the lock is on every desktop, shown above the user's window, and keeps the keys wherever the user
// turns.
TEST_F(CleanModeX11Test, TheLockIsSeenOnEveryDesktop) {
    ASSERT_TRUE(pager.setCount(4));
    for (const quint32 desktop : {0u, 2u}) {
        SCOPED_TRACE(desktop);
        ASSERT_TRUE(pager.switchTo(desktop));
        ASSERT_TRUE(tool.activate());
        QList<xcb_window_t> ids;
        for (QWidget* window : tool.overlay()->windows())
            ids.append(static_cast<xcb_window_t>(window->winId()));
        for (const xcb_window_t id : ids) {
            EXPECT_TRUE(eventually([&] { return pager.desktopOf(id) == Pager::allDesktops; }))
                << "on desktop " << pager.desktopOf(id).value_or(0);
            EXPECT_TRUE(eventually([&] { return pager.isViewable(id); }));
            if (desktop == 0) {
                EXPECT_TRUE(pager.isAbove(id, victim.id()));
            }
        }
        ASSERT_TRUE(pager.switchTo(1));
        for (const xcb_window_t id : ids)
            EXPECT_TRUE(pager.isViewable(id));
        typeLetters(2);
        EXPECT_TRUE(eventually([this] { return tool.blockedCount() == 2; }));
        tapEscape(3);
        EXPECT_TRUE(eventually([this] { return !tool.isActive(); }));
    }
    EXPECT_EQ(victim.keyPresses(), 0);
}

// Moved off the desktop in use (here by a pager), the lock cannot be unlocked by its button: it gives
// the keyboard back.
TEST_F(CleanModeX11Test, ALockThatCannotBeSeenGivesTheKeyboardBack) {
    ASSERT_TRUE(pager.setCount(4));
    tool.setAutoUnlock(CleanModeTool::AutoUnlock::manual);
    tool.setUnlockMethod(CleanModeTool::UnlockMethod::button);
    ASSERT_TRUE(tool.activate());
    ASSERT_TRUE(overlayShown());
    for (QWidget* window : tool.overlay()->windows())
        pager.moveWindow(static_cast<xcb_window_t>(window->winId()), 3);
    EXPECT_TRUE(eventually([this] { return !tool.isActive(); }));
    EXPECT_TRUE(keyboardIsFree());
    ASSERT_TRUE(victim.activate());
    typeLetters(1);
    EXPECT_TRUE(eventually([this] { return victim.keyPresses() == 1; }));
}

TEST_F(CleanModeX11Test, HoldingTheButtonUnlocksBeforeRelease) {
    tool.setAutoUnlock(CleanModeTool::AutoUnlock::manual);
    ASSERT_TRUE(tool.activate());
    ASSERT_TRUE(overlayShown());
    const QAbstractButton* button =
        static_cast<CleanModeOverlayView*>(tool.overlay()->windows().first())->unlockButton();
    const QPoint centre = button->mapToGlobal(button->rect().center());
    input.movePointer(centre.x(), centre.y());
    input.pressButton(kLeftButton);
    // The press alone unlocks nothing: the hold starts with it.
    ASSERT_TRUE(eventually([button] { return button->isDown(); }));
    EXPECT_TRUE(tool.isActive());
    EXPECT_TRUE(eventually([this] { return !tool.isActive(); }));
    input.releaseButton(kLeftButton);
}

} // namespace
