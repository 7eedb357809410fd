#include "support/AppLaunch.h"
#include "support/ChildProcess.h"
#include "support/ClientWindow.h"
#include "support/Eventually.h"
#include "support/Pager.h"
#include "support/PrivateBus.h"
#include "support/TrayHost.h"
#include "support/WindowProbe.h"
#include "support/XTestClient.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

QString windowName(xcb_connection_t* x, xcb_window_t window) {
    const xcb_atom_t kWmName = XCB_ATOM_WM_NAME;
    auto* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, kWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!reply)
        return {};
    const QString name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply));
    free(reply);
    return name;
}

// The viewable window of that name below `window`, or none.
xcb_window_t viewableWindowNamed(xcb_connection_t* x, xcb_window_t window, const QString& name) {
    auto* attributes = xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (!viewable)
        return XCB_NONE;
    if (windowName(x, window) == name)
        return window;
    auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr);
    if (!tree)
        return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i)
        found = viewableWindowNamed(x, children[i], name);
    free(tree);
    return found;
}

// The window called "Quinble" on the screen of the test's display, or none.
xcb_window_t shownPanel() {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return XCB_NONE;
    }
    const xcb_window_t panel =
        viewableWindowNamed(x, xcb_setup_roots_iterator(xcb_get_setup(x)).data->root, "Quinble");
    xcb_disconnect(x);
    return panel;
}

bool panelShown() {
    return shownPanel() != XCB_NONE;
}

xcb_atom_t atomNamed(xcb_connection_t* x, const char* name) {
    auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

// What the window manager sends the window when the user clicks its close button.
void closeAsTheWindowManagerDoes(xcb_window_t window) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atomNamed(x, "WM_PROTOCOLS");
    message.data.data32[0] = atomNamed(x, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // A round trip before leaving: a connection closed right after its last request may lose it.
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
}

void expectSecondLaunchTouchedNothing(AppLaunch& second, int exitCode, const QString& line) {
    ASSERT_TRUE(second.endsWithin(60000));
    const QString output = second.errorOutput();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(line)) << output.toStdString();
    EXPECT_FALSE(output.contains("Hotkey registration failed")) << output.toStdString();
    EXPECT_EQ(second.filesWritten(), QStringList()) << "no settings, no log";
}

// A second launch on the same session bus asks the first to show its panel and ends; the first
// keeps its tray icon, keys and files.
TEST(SingleInstance, SecondLaunchActivatesTheFirstOverTheSessionBus) {
    PrivateBus bus(PrivateBus::Role::session);
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(TrayHost::start(bus));
    QTemporaryDir runtime;

    AppLaunch first(bus.address(), runtime.path());
    ASSERT_TRUE(bus.waitForName("org.quinble.Quinble", 60000));
    const auto trayRegistrations = [&] {
        const QDBusMessage reply =
            bus.mockCall(TrayHost::watcher, TrayHost::path, "GetMethodCalls", {"RegisterStatusNotifierItem"});
        int count = 0;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return count;
        const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            qulonglong time = 0;
            QVariantList arguments;
            calls.beginStructure();
            calls >> time >> arguments;
            calls.endStructure();
            ++count;
        }
        calls.endArray();
        return count;
    };
    ASSERT_TRUE(eventually([&] { return trayRegistrations() == 1; }, std::chrono::seconds(60)))
        << "the first instance shows a tray icon: " << first.errorOutput().toStdString();
    EXPECT_FALSE(panelShown());

    AppLaunch second(bus.address(), runtime.path());
    expectSecondLaunchTouchedNothing(second, 0, "already running");
    EXPECT_TRUE(eventually(panelShown, std::chrono::seconds(20))) << "the first instance shows its panel";
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// Without a tray the panel is a plain window: closing it hides it and Quinble carries on (its hot keys,
// keep awake and alerts with it); launching it again shows the window.
TEST(SingleInstance, WithoutATrayClosingThePanelKeepsTheAppAndALaunchShowsItAgain) {
    PrivateBus bus(PrivateBus::Role::session);
    ASSERT_TRUE(bus.start());
    QTemporaryDir runtime;
    AppLaunch first(bus.address(), runtime.path());
    ASSERT_TRUE(bus.waitForName("org.quinble.Quinble", 60000));
    ASSERT_TRUE(eventually(panelShown, std::chrono::seconds(60))) << first.errorOutput().toStdString();

    closeAsTheWindowManagerDoes(shownPanel());
    EXPECT_TRUE(eventually([] { return !panelShown(); })) << "the window closes";
    EXPECT_FALSE(first.endsWithin(2000)) << "Quinble keeps running: " << first.errorOutput().toStdString();

    AppLaunch second(bus.address(), runtime.path());
    expectSecondLaunchTouchedNothing(second, 0, "already running");
    EXPECT_TRUE(eventually(panelShown, std::chrono::seconds(20)))
        << "the first instance shows its window again";
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// The window is open behind another program's: running quinble again brings it to the front, with the
// keyboard, as a launcher's click would.
TEST(SingleInstance, ASecondLaunchBringsTheOpenWindowToTheFront) {
    PrivateBus bus(PrivateBus::Role::session);
    ASSERT_TRUE(bus.start());
    QTemporaryDir runtime;
    AppLaunch first(bus.address(), runtime.path());
    ASSERT_TRUE(bus.waitForName("org.quinble.Quinble", 60000));
    ASSERT_TRUE(eventually(panelShown, std::chrono::seconds(60))) << first.errorOutput().toStdString();
    const xcb_window_t panel = shownPanel();

    Pager pager;
    const WindowProbe probe;
    const auto active = [&] {
        return probe.cardinals(probe.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0);
    };
    ClientWindow other;
    ASSERT_TRUE(other.waitUntilManaged());
    ASSERT_TRUE(other.activate());
    ASSERT_TRUE(pager.isAbove(other.id(), panel));
    // The user works in it: the window manager has seen a click there since Quinble last heard of the user.
    XTestClient mouse;
    const QPoint inOther = other.visibleRect().center();
    mouse.movePointer(inOther.x(), inOther.y());
    mouse.pressButton(1);
    mouse.releaseButton(1);

    AppLaunch second(bus.address(), runtime.path());
    expectSecondLaunchTouchedNothing(second, 0, "already running");
    EXPECT_TRUE(eventually([&] { return pager.isAbove(panel, other.id()) && active() == panel; },
                           std::chrono::seconds(20)))
        << "active: " << active() << ", the window: " << panel;

    // Left on another desktop: it comes to the one the user is on.
    ASSERT_TRUE(pager.setCount(2));
    pager.moveWindow(panel, 1);
    ASSERT_TRUE(eventually([&] { return pager.desktopOf(panel) == 1u; }));
    ASSERT_TRUE(other.activate());
    AppLaunch third(bus.address(), runtime.path());
    expectSecondLaunchTouchedNothing(third, 0, "already running");
    EXPECT_TRUE(
        eventually([&] { return pager.isViewable(panel) && active() == panel; }, std::chrono::seconds(20)))
        << "active: " << active() << ", the window: " << panel << " on "
        << pager.desktopOf(panel).value_or(99) << ", the user on " << pager.current().value_or(99);
}

// Without a session bus the lock in the runtime folder keeps the rule; the second launch says why.
TEST(SingleInstance, WithoutABusTheLockRefusesASecondLaunch) {
    QTemporaryDir runtime;
    const QString noBus = "unix:path=" + runtime.filePath("no-bus");
    AppLaunch first(noBus, runtime.path());
    ASSERT_TRUE(eventually([&] { return QFile::exists(runtime.filePath("quinble.lock")); },
                           std::chrono::seconds(60)));

    AppLaunch second(noBus, runtime.path());
    expectSecondLaunchTouchedNothing(second, 1, "Quinble is already running");
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// The lock of a killed instance does not keep the next launch out.
TEST(SingleInstance, StaleLockOfAKilledInstanceIsTakenOver) {
    QTemporaryDir runtime;
    const QString noBus = "unix:path=" + runtime.filePath("no-bus");
    const QString lock = runtime.filePath("quinble.lock");
    {
        AppLaunch killed(noBus, runtime.path());
        ASSERT_TRUE(eventually([&] { return QFile::exists(lock); }, std::chrono::seconds(60)));
        ::kill(pid_t(killed.pid()), SIGKILL);
        ASSERT_TRUE(killed.endsWithin(5000));
    }
    ASSERT_TRUE(QFile::exists(lock)) << "a killed process leaves its lock";

    AppLaunch next(noBus, runtime.path());
    const auto lockOwner = [&] {
        QFile file(lock);
        return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
    };
    EXPECT_TRUE(eventually([&] { return lockOwner() == next.pid(); }, std::chrono::seconds(60)));
    EXPECT_EQ(next.process().state(), QProcess::Running);

    AppLaunch third(noBus, runtime.path());
    expectSecondLaunchTouchedNothing(third, 1, "Quinble is already running");
}

} // namespace
