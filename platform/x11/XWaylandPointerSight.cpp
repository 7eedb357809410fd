/*
 * Turns single pointer queries into a lasting answer: m_lostAt keeps the place where the pointer
 * was found on the root window, and that place stays unseen until a different one is reported.
 */
#include "platform/x11/XWaylandPointerSight.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// XWayland names its outputs XWAYLAND0, XWAYLAND1, ...
bool onXWayland() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->name().startsWith(QLatin1String("XWAYLAND"));
}

bool onRootWindow(xcb_connection_t* c) {
    // XWayland has a single screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr), &free);
    return reply && reply->same_screen && reply->child == XCB_NONE;
}

} // namespace

bool XWaylandPointerSight::sees(QPoint pointer) {
    xcb_connection_t* c = x11Connection();
    if (!c || !onXWayland())
        return true;
    // Lost at (40, 60), the pointer stays lost there even if a window now covers that place; (41,
    // 60) over a window clears it.
    if (onRootWindow(c))
        m_lostAt = pointer;
    else if (m_lostAt != pointer)
        m_lostAt.reset();
    return !m_lostAt;
}
