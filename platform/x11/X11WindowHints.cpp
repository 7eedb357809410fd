/*
 * Talks to the X server and the window manager about stacking, desktops, activation and
 * compositing. Requests that are the manager's to decide go through one client-message helper,
 * while stacking and the initial desktop property are set on the window directly. Decisions rest
 * on fresh queries of the window tree, geometry and root properties, so each is a snapshot that
 * may be outdated by the next request. Because managers may wrap a window in a frame, comparisons
 * of stacking or position first climb from a window to the root's direct child.
 */
#include "platform/x11/X11WindowHints.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr uint32_t kSourcePager = 2;
constexpr uint32_t kStateAdd = 1;
// Four checks a second, so a window that comes up on top may cover the widget for about a quarter
// of a second.
constexpr int kKeepOnTopIntervalMs = 250;

// Nothing is cached here, so each call waits for the server. The atom is created if it does not
// exist yet; none comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
        &free);
    return reply ? reply->atom : XCB_NONE;
}

// A geometry reply names the root of the window's screen however deep the window lies, so no climb
// is needed.
xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> reply(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &free);
    return reply ? reply->root : XCB_NONE;
}

// The root's children from the bottom of the stack to its top.
QList<xcb_window_t> stackingOf(xcb_connection_t* c, xcb_window_t root) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &free);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

// The root's child that holds the window: the manager's frame, or the window itself where it has none.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window) {
    // For a client inside a frame, the first pass finds the frame as parent and moves up to it;
    // the second finds the root as parent and returns the frame. The root itself has no parent, so
    // starting there ends the loop with none.
    while (window != XCB_NONE) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &free);
        if (!tree)
            return XCB_NONE;
        if (tree->parent == tree->root)
            return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

xcb_window_t activeWindow(xcb_connection_t* c, xcb_window_t root) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr),
        &free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

std::optional<quint32> cardinalOf(xcb_connection_t* c, xcb_window_t window, const char* property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(c, property), XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &free);
    // An unset property must stay distinct from a stored 0, since 0 is a valid desktop number.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

// A top-level window's rectangle on the root.
QRect rectOf(xcb_connection_t* c, xcb_window_t topLevel) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> reply(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, topLevel), nullptr), &free);
    // The server gives positions relative to the parent, so they are root coordinates only for a
    // direct child of the root. A failed query gives a null rectangle, which intersects nothing.
    return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
}

bool isOwnWindow(xcb_window_t window) {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [window](QWindow* own) {
        // Checking the handle first keeps winId() from creating native windows as a side effect.
        return own->handle() && static_cast<xcb_window_t>(own->winId()) == window;
    });
}

// Raised, never activated: the keyboard stays with the window the user chose. xfwm4 and fluxbox keep a
// full-screen window above the others only while it has the focus, and drop its _NET_WM_STATE_ABOVE:
// it is asked for again (fluxbox raises an unfocused window only in that layer).
void raiseWithoutFocus(xcb_connection_t* c, xcb_window_t window) {
    // The layer is asked for before the raise. Both target the client window rather than its
    // frame: a manager that redirects the configure request carries it out on the frame.
    X11WindowHints::askWindowManager(window, "_NET_WM_STATE",
                                     {kStateAdd, atom(c, "_NET_WM_STATE_ABOVE"), XCB_NONE, kSourcePager});
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}

} // namespace

namespace X11WindowHints {

bool isAvailable() {
    return x11Connection() != nullptr;
}

void askWindowManager(quint32 window, const char* message, std::initializer_list<quint32> data) {
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    // Zeroed first, so fields the caller leaves out of the list are sent as 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, message);
    // A client message holds five fields.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 5), event.data.data32);
    // The manager listens on the root with these substructure masks, which is how the message
    // reaches it rather than the window named in it.
    xcb_send_event(c, 0, rootOf(c, window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

void showOnAllDesktops(QWindow* window) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A mapped window's desktop is the manager's to change; a pager's request is always honoured.
    if (window->isVisible()) {
        askWindowManager(id, "_NET_WM_DESKTOP", {kAllDesktops, kSourcePager});
        return;
    }
    // Set before mapping, the property is where the manager first puts the window; xfwm4 takes "all"
    // there for its last desktop, so the manager is asked once more when the window is mapped.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &kAllDesktops);
    xcb_flush(c);
    // Queued: the signal comes before Qt maps the window, and a manager ignores requests about a window
    // it does not manage yet.
    QObject::connect(
        window, &QWindow::visibleChanged, window,
        [id](bool visible) {
            // The connection is single-shot, so it covers just the next change of visibility. The
            // id is captured by value and refers to the native window as it was at the call.
            if (visible)
                askWindowManager(id, "_NET_WM_DESKTOP", {kAllDesktops, kSourcePager});
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void keepOnTop(QWidget* widget) {
    if (!x11Connection() || !widget)
        return;
    // Owned by the widget, so the polling ends when the widget is destroyed.
    auto* timer = new QTimer(widget);
    timer->setInterval(kKeepOnTopIntervalMs);
    QObject::connect(timer, &QTimer::timeout, widget, [widget] {
        xcb_connection_t* c = x11Connection();
        // Looked up on each tick, since the widget may have no native window yet or may have been
        // given a new one.
        QWindow* window = widget->windowHandle();
        if (!c || !window || !widget->isVisible())
            return;
        const auto id = static_cast<xcb_window_t>(window->winId());
        const xcb_window_t root = rootOf(c, id);
        const xcb_window_t active = activeWindow(c, root);
        // Another window of this program, such as a dialog, may stay above the widget.
        if (active == XCB_NONE || active == id || isOwnWindow(active))
            return;
        // A window on another monitor covers nothing of this one.
        const xcb_window_t ownFrame = topLevelOf(c, id);
        const xcb_window_t activeFrame = topLevelOf(c, active);
        const QList<xcb_window_t> stack = stackingOf(c, root);
        // A higher index is nearer the top: with the own frame at 1 and the active one at 2, the
        // widget is covered if the rectangles also meet. A frame not found has index -1, so a
        // missing active frame never counts as above.
        if (stack.indexOf(activeFrame) > stack.indexOf(ownFrame) &&
            rectOf(c, activeFrame).intersects(rectOf(c, ownFrame)))
            raiseWithoutFocus(c, id);
    });
    timer->start();
}

QScreen* screenOfActiveWindow() {
    xcb_connection_t* c = x11Connection();
    if (!c)
        return nullptr;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t active = activeWindow(c, root);
    if (active == XCB_NONE)
        return nullptr;
    const QPoint centre = rectOf(c, topLevelOf(c, active)).center();
    // Qt keeps a screen's origin in device pixels and scales its size.
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        // A screen at (1920, 0) of 1280x720 with ratio 2 becomes 2560x1440 at the same origin, so
        // a centre at x = 4000 falls in it, though the logical rectangle ends at 3199.
        if (QRect(geometry.topLeft(), geometry.size() * screen->devicePixelRatio()).contains(centre))
            return screen;
    }
    return nullptr;
}

void bringToUser(QWindow* window) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->isVisible())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::optional<quint32> current = cardinalOf(c, rootOf(c, id), "_NET_CURRENT_DESKTOP");
    const std::optional<quint32> desktop = cardinalOf(c, id, "_NET_WM_DESKTOP");
    // Moves only when both desktops are known and differ: with the window on 2 and the user on 0,
    // it is sent to 0. A window on all desktops is left so, as a move would pin it to one.
    if (current && desktop && *desktop != kAllDesktops && *desktop != *current)
        askWindowManager(id, "_NET_WM_DESKTOP", {*current, kSourcePager});
    // Sent after the move, so the manager meets the activation with the window already asked onto
    // the current desktop. The final 0 says the request comes with no active window of its own.
    askWindowManager(id, "_NET_ACTIVE_WINDOW", {kSourcePager, XCB_CURRENT_TIME, 0});
}

void showFullScreenOnAllDesktops(QWidget* widget, QScreen* screen) {
    if (!widget)
        return;
    // Flags of its own (one that takes no focus) stay.
    widget->setWindowFlags(widget->windowFlags() | Qt::Window | Qt::FramelessWindowHint |
                           Qt::WindowStaysOnTopHint);
    // Forces the native window into being, without which windowHandle() could be null below. It
    // follows the flags because changing them can replace the native window.
    widget->winId();
    if (screen) {
        widget->windowHandle()->setScreen(screen);
        widget->setGeometry(screen->geometry());
    }
    // Comes before showing, so that for a hidden widget the desktop property is in place when the
    // manager first sees the window.
    showOnAllDesktops(widget->windowHandle());
    // A full-screen window sits above docks, which a stays-on-top one does not.
    widget->showFullScreen();
    widget->raise();
}

void stackUnder(QWindow* window, const QList<QWindow*>& windows) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->handle())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QList<xcb_window_t> stack = stackingOf(c, rootOf(c, id));
    // One past the last index stands for none found, and any real position is smaller.
    qsizetype lowest = stack.size();
    for (QWindow* other : windows) {
        // A window never created has no place in the stack, and asking for its id would create it.
        if (!other->handle())
            continue;
        const qsizetype at = stack.indexOf(topLevelOf(c, static_cast<xcb_window_t>(other->winId())));
        if (at >= 0)
            lowest = std::min(lowest, at);
    }
    // Searched by its own id, not by a frame: a window the manager has framed is not a child of
    // the root, gives -1 and is left alone.
    const qsizetype own = stack.indexOf(id);
    if (lowest == stack.size() || own < 0 || own < lowest)
        return;
    // The server reads values in the order of the mask bits, sibling before mode. With the stack
    // D, P, Q, W and P and Q given, lowest is 1 and own is 3, so W goes below P: D, W, P, Q.
    const uint32_t values[] = {stack[lowest], XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

bool isViewable(QWindow* window) {
    xcb_connection_t* c = x11Connection();
    if (!window || !window->handle())
        return false;
    if (!c)
        return window->isExposed();
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> reply(
        xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window->winId())), nullptr),
        &free);
    // Viewable means the window and all its ancestors are mapped, so a window whose frame the
    // manager has unmapped counts as hidden even if it is still mapped itself.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool hasCompositor() {
    xcb_connection_t* c = x11Connection();
    if (!c)
        return true;
    const xcb_atom_t selection = compositorSelection();
    if (selection == XCB_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &free);
    // An owner of none is a normal reply, meaning nobody holds the selection; a failed request
    // also counts as no compositor.
    return reply && reply->owner != XCB_NONE;
}

quint32 compositorSelection() {
    xcb_connection_t* c = x11Connection();
    if (!c)
        return XCB_NONE;
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // Passing null parses the DISPLAY variable: ":0.1" gives screen 1 and so _NET_WM_CM_S1, while
    // ":0" gives screen 0. On success the host string belongs to the caller, so it is freed
    // although unused.
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        free(host);
    else
        screen = 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    return atom(c, name.constData());
}

} // namespace X11WindowHints
