#include "app/HotKeyCenter.h"
#include "platform/hotkeys/SessionHotKeyGrabber.h"
#include "platform/hotkeys/XcbModifierMap.h"
#include "support/PrivateBus.h"
#include "support/TempLogFolder.h"
#include "support/XTestClient.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kM = 46;
constexpr quint8 kXM = 58;
constexpr quint32 kControlOption = 0x1800;

} // namespace

// A Wayland session whose Qt runs on XWayland (here: Xvfb) and whose portal offers no global
// shortcuts: no key is grabbed on the X server, every registration is refused.
TEST(WaylandSessionOnAnXServer, TakesNoXGrab) {
    TempLogFolder logs;
    XTestClient otherApp;
    ASSERT_TRUE(otherApp.isConnected()) << "no X display";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    PrivateBus sessionBus(PrivateBus::Role::session);
    ASSERT_TRUE(sessionBus.start());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.remove("WAYLAND_DISPLAY");
    const std::unique_ptr<HotKeyGrabber> grabber =
        makeSessionHotKeyGrabber(env, QGuiApplication::platformName(), sessionBus.connection());
    HotKeyCenter center(*grabber);
    int presses = 0;
    EXPECT_EQ(center.registerHotKey(
                  kM, kControlOption, [&] { ++presses; }, [] {}),
              0u);

    // Had this process grabbed the combination, the server would refuse it to another client.
    const std::optional<quint16> mask = XcbModifierMap::read(otherApp.connection()).toX(kControlOption);
    ASSERT_TRUE(mask);
    EXPECT_TRUE(otherApp.grabKey(kXM, *mask));
    otherApp.tap({XTestClient::control, XTestClient::alt}, kXM);
    QTest::qWait(200);
    EXPECT_EQ(presses, 0);
}
