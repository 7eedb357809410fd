/*
 * Asks the X server which child of the root window holds the pointer and reports true only when
 * there is none. The checks that need no query run first, so outside XWayland the pointer is not
 * asked for.
 */
#include "platform/x11/XWaylandPointer.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// XWayland names its outputs XWAYLAND0, XWAYLAND1, ...
bool onXWayland() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->name().startsWith(QLatin1String("XWAYLAND"));
}

} // namespace

bool XWaylandPointer::isOutOfSight() {
    xcb_connection_t* c = connection();
    if (!c || !onXWayland())
        return false;
    // XWayland has a single screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // xcb leaves freeing the reply to the caller. A failed query yields null, which counts as not
    // out of sight.
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr), &free);
    // No child: on the root window itself.
    return reply && reply->same_screen && reply->child == XCB_NONE;
}
