/*
 * Checks on a live X display that a window really ends up full screen or on every desktop. The
 * window manager acts on such requests in its own time, so geometry and desktop are read back from
 * the X server through `WindowProbe` and polled with `eventually`. The display needs two monitors
 * and a manager that maintains `_NET_WM_DESKTOP`.
 */
#include "platform/x11/X11WindowHints.h"

#include "support/ClientWindow.h"
#include "support/DockWindow.h"
#include "support/Eventually.h"
#include "support/WindowProbe.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The window manager specification reserves this `_NET_WM_DESKTOP` value for a window that is on
// all desktops.
constexpr quint32 kAllDesktops = 0xFFFFFFFF;

} // namespace

TEST(X11WindowHints, FullScreenCoversTheChosenMonitorAndItsDockOnEveryDesktop) {
    ASSERT_TRUE(X11WindowHints::isAvailable());
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the test display has two monitors";
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1440, 900));
    for (QScreen* screen : screens) {
        // The dock lives for one turn of the loop, so each monitor is tested with its own. Its
        // work area must be in force first: a window that filled just the free area would then
        // differ from the monitor's geometry and fail below.
        DockWindow dock(screen->geometry());
        ASSERT_TRUE(dock.waitForWorkArea());
        QWidget window;
        X11WindowHints::showFullScreenOnAllDesktops(&window, screen);
        const auto id = static_cast<xcb_window_t>(window.winId());
        WindowProbe probe;
        EXPECT_TRUE(eventually([&] { return probe.rootRect(id) == screen->geometry(); }))
            << screen->name().toStdString() << ": " << probe.rootRect(id).x() << "," << probe.rootRect(id).y()
            << " " << probe.rootRect(id).width() << "x" << probe.rootRect(id).height();
        // The manager is asked for every desktop once the window is mapped.
        EXPECT_TRUE(eventually([&] {
            return probe.cardinals(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == QList<quint32>{kAllDesktops};
        }));
        // The property holds a list of atoms, so other states beside full screen are tolerated.
        EXPECT_TRUE(probe.cardinals(id, "_NET_WM_STATE", XCB_ATOM_ATOM)
                        .contains(probe.atom("_NET_WM_STATE_FULLSCREEN")));
    }
}

TEST(X11WindowHints, AShownWindowMovesToEveryDesktop) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    const auto id = static_cast<xcb_window_t>(window.winId());
    WindowProbe probe;
    ASSERT_TRUE(
        eventually([&] { return !probe.cardinals(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL).isEmpty(); }));
    // Were the window on every desktop from the start, the final check would pass even if the call
    // did nothing.
    ASSERT_NE(probe.cardinals(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), QList<quint32>{kAllDesktops});
    X11WindowHints::showOnAllDesktops(window.windowHandle());
    EXPECT_TRUE(eventually([&] {
        return probe.cardinals(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == QList<quint32>{kAllDesktops};
    }));
}
