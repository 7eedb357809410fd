// The real application under openbox with Debian's own key bindings: a capture started by the
// desktop's key binding freezes the screen, and a second launch meanwhile must not take its keyboard.
#include "support/AppLaunch.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/TrayHost.h"
#include "support/XTestClient.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.quinble.Quinble");
const QRect kScreen(0, 0, 1440, 900);

struct ShownWindow {
    QRect rect;
    bool overrideRedirect = false;
};

// Every viewable window on the root, as another client sees them: the window manager's frames stand
// for the windows inside them.
QList<ShownWindow> shownWindows() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QList<ShownWindow> shown;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &free);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = xcb_query_tree_children(tree.get())[i];
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &free);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &free);
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        shown.append({QRect(geometry->x, geometry->y, geometry->width, geometry->height),
                      bool(attributes->override_redirect)});
    }
    xcb_disconnect(c);
    return shown;
}

bool frozenScreenShown() {
    for (const ShownWindow& window : shownWindows()) {
        if (window.overrideRedirect && window.rect == kScreen)
            return true;
    }
    return false;
}

// The panel: a managed window 360 wide.
bool panelShown() {
    for (const ShownWindow& window : shownWindows()) {
        if (!window.overrideRedirect && window.rect.width() == 360)
            return true;
    }
    return false;
}

// Launched a second time while a capture holds the frozen screen, Quinble keeps its panel back; Escape,
// pressed on the keyboard, ends the capture with nothing read or copied, and then the panel opens.
TEST(FrozenScreenLaunch, ASecondLaunchDuringACaptureLeavesEscapeToItAndThePanelFollows) {
    PrivateBus bus(PrivateBus::Role::session);
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(TrayHost::start(bus));
    QTemporaryDir runtime;
    XTestClient keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    keyboard.movePointer(700, 450);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    AppLaunch first(bus.address(), runtime.path());
    ASSERT_TRUE(bus.waitForName(kService, 60000)) << first.errorOutput().toStdString();
    ASSERT_FALSE(panelShown());

    AppLaunch capture(bus.address(), runtime.path(), nullptr, {"--action", "capture"});
    ASSERT_TRUE(capture.endsWithin(60000));
    EXPECT_EQ(capture.process().exitCode(), 0) << capture.errorOutput().toStdString();
    ASSERT_TRUE(eventually(frozenScreenShown, 20s)) << first.errorOutput().toStdString();

    AppLaunch second(bus.address(), runtime.path());
    ASSERT_TRUE(second.endsWithin(60000));
    EXPECT_EQ(second.process().exitCode(), 0) << second.errorOutput().toStdString();
    QTest::qWait(1000);
    EXPECT_FALSE(panelShown()) << "the panel waits for the frozen screen";

    keyboard.tap({}, 9); // Escape
    EXPECT_TRUE(eventually([] { return !frozenScreenShown(); }, 10s)) << "Escape ends the capture";
    EXPECT_TRUE(eventually(panelShown, 20s)) << "the panel opens after it";
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard()) << "nothing was copied";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

} // namespace
