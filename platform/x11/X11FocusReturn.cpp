/*
 * Records which foreign windows were active and focused, and later restores both. The two are kept
 * apart because the window manager's idea of the active window and the server's input focus can
 * differ. Remembering filters out the root, the special focus values and this process's own
 * windows, so zero stands for nothing to restore. Giving back clears the record first, then asks
 * the manager to activate and sets the focus directly, both with one server timestamp.
 */
#include "platform/x11/X11FocusReturn.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowHints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&free)>;

// A pager's request: managers honour it whatever the window's own user time says.
constexpr uint32_t kSourcePager = 2;

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t activeWindowAtom(xcb_connection_t* c) {
    const char* name = "_NET_ACTIVE_WINDOW";
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
        &free);
    return reply ? reply->atom : XCB_NONE;
}

bool isOurs(xcb_window_t window) {
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [window](const QWindow* ours) {
        // The handle is tested first because winId() would create a native window for a QWindow
        // that has none yet.
        return ours->handle() && static_cast<xcb_window_t>(ours->winId()) == window;
    });
}

// Another program's window, or none.
xcb_window_t theirs(xcb_connection_t* c, xcb_window_t window) {
    // The focus reply may hold None or PointerRoot, which are constants rather than windows and
    // cannot be activated later.
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == rootWindow(c) ||
        isOurs(window))
        return XCB_NONE;
    return window;
}

xcb_window_t activeWindow(xcb_connection_t* c) {
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, rootWindow(c), activeWindowAtom(c), XCB_ATOM_WINDOW, 0, 1), nullptr),
        &free);
    // The length is in bytes, and a window id takes four. An unset property still yields a reply,
    // with length 0.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool isViewable(xcb_connection_t* c, xcb_window_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &free);
    // A window destroyed in the meantime gives an error and so a null reply, which counts as not
    // viewable.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The server's time now: a request stamped with it wins over every earlier change of the focus.
xcb_timestamp_t serverTime() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!screen || !native)
        return XCB_CURRENT_TIME;
    return static_cast<xcb_timestamp_t>(
        reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
}

} // namespace

void X11FocusReturn::remember() {
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                                &free);
    m_focus = focus ? theirs(c, focus->focus) : XCB_NONE;
    m_active = theirs(c, activeWindow(c));
}

void X11FocusReturn::giveBack() {
    xcb_connection_t* c = x11Connection();
    // Both fields are emptied before the early return, so a second call without a new remember()
    // does nothing, even if the connection was missing the first time.
    const xcb_window_t active = std::exchange(m_active, XCB_NONE);
    const xcb_window_t focus = std::exchange(m_focus, XCB_NONE);
    if (!c || (active == XCB_NONE && focus == XCB_NONE))
        return;
    const xcb_timestamp_t time = serverTime();
    if (active != XCB_NONE && isViewable(c, active))
        X11WindowHints::askWindowManager(active, "_NET_ACTIVE_WINDOW", {kSourcePager, time});
    // The manager may activate without handing over the focus when it takes the window for active
    // already.
    if (focus != XCB_NONE && isViewable(c, focus))
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, focus, time);
    xcb_flush(c);
}
