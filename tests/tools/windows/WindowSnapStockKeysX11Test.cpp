/*
 * Runs the snap tool against a real X display, with real key grabs and real window moves, beside a
 * window manager that already holds Ctrl+Alt with the arrows. The four arrow grabs are refused and
 * have to show up in the tool's status and on its page, while Return is still free and snaps a
 * live window.
 */
#include "app/AppState.h"
#include "app/HotKeyCenter.h"
#include "platform/hotkeys/XcbHotKeyGrabber.h"
#include "platform/windows/EwmhWindowFrames.h"
#include "support/ClientWindow.h"
#include "support/Eventually.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/XTestClient.h"
#include "tools/windows/WindowSnapTool.h"
#include "tools/windows/WindowSnapView.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace {

constexpr quint8 kXReturn = 36;

// The snap keys on a display whose window manager runs with Debian's stock key bindings, which
// switch desktops with Ctrl+Alt and the arrows.
class WindowSnapStockKeysX11Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(keyboard.isConnected()) << "no X display"; }

    TempLogFolder logs;
    TestPorts ports;
    // Serves only as the page's second argument; the tool under test is built separately on the
    // real grabber and frames below.
    AppState app{ports.ports()};
    XcbHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    EwmhWindowFrames frames;
    XTestClient keyboard;
};

TEST_F(WindowSnapStockKeysX11Test, TheManagersKeysShowAsMissingAndReturnStillSnaps) {
    WindowSnapTool tool(hotKeys, *ports.defaults, ports.accessibility, frames);
    EXPECT_EQ(tool.missingKeys(), (QList<quint32>{123, 124, 126, 125}));
    EXPECT_EQ(tool.status(), "Keys missing: Ctrl+Alt + Left, Right, Up, Down");
    EXPECT_EQ(tool.statusColor(), Theme::orangeSoft);

    WindowSnapView page(tool, app);
    for (const auto& [row, marked] : {std::pair{"Left half", true}, std::pair{"Right half", true},
                                      std::pair{"Top / Bottom", true}, std::pair{"Maximize", false}}) {
        auto* mark = page.findChild<TextLabel*>(QStringLiteral("notRegistered.") + row);
        ASSERT_NE(mark, nullptr) << row;
        EXPECT_EQ(mark->isVisibleTo(&page), marked) << row;
    }

    ClientWindow window;
    // The window must be managed before it can be activated, and active before the key press,
    // because the snap goes to the front window.
    ASSERT_TRUE(window.waitUntilManaged());
    ASSERT_TRUE(window.activate());
    keyboard.tap({XTestClient::control, XTestClient::alt}, kXReturn);
    // The whole screen inset by the default gap of 8.
    EXPECT_TRUE(eventually([&] { return window.visibleRect() == QRect(8, 8, 1424, 884); }));
}

} // namespace
