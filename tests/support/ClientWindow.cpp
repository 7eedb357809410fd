/*
 * Acts as a plain X11 client with one window, so tests can see how a window manager and other
 * programs treat it. The constructor sends the window with its hints and does not wait;
 * waitUntilManaged() has to succeed before frame, position or focus mean anything. Requests go to
 * the manager as client messages, and their effect is awaited by reading properties back from the
 * server. Focus changes and key presses arrive as events on the same connection, where
 * readEvents() collects them for activate() and keyPresses().
 */
#include "support/ClientWindow.h"
#include "support/Eventually.h"

#include <QList>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// XCB hands out replies from malloc, so they are released with free and not delete.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&free)>;

} // namespace

ClientWindow::ClientWindow()
    : ClientWindow(Options{}) {}

ClientWindow::ClientWindow(const Options& options)
    : m_shadow(options.shadow) {
    m_connection = xcb_connect(nullptr, nullptr);
    // m_window is only set at the end of this constructor, so after a failed connection the
    // destructor has only the connection to close.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // The values must stand in the order of their mask bits, lowest first: back pixel, then event
    // mask. Without the two event bits readEvents() would see neither keys nor focus changes.
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root,
                      static_cast<int16_t>(options.rect.x()), static_cast<int16_t>(options.rect.y()),
                      static_cast<uint16_t>(options.rect.width()),
                      static_cast<uint16_t>(options.rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const xcb_atom_t type = atom(options.type);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &type);
    // WM_HINTS: accepts input, so the manager gives it focus.
    const uint32_t wmHints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        9, wmHints);
    // WM_NORMAL_HINTS: program position (so the manager keeps the given place), limits and steps.
    uint32_t sizeHints[18] = {};
    sizeHints[0] = 1u << 2; // PPosition
    sizeHints[1] = static_cast<uint32_t>(options.rect.x());
    sizeHints[2] = static_cast<uint32_t>(options.rect.y());
    // Each optional pair of limits needs its flag bit, or the manager ignores the slots. A minimum
    // alone gives flags 4 + 16 = 20, an increment as well 84.
    if (!options.minimum.isEmpty()) {
        sizeHints[0] |= 1u << 4;
        sizeHints[5] = static_cast<uint32_t>(options.minimum.width());
        sizeHints[6] = static_cast<uint32_t>(options.minimum.height());
    }
    if (!options.increment.isEmpty()) {
        sizeHints[0] |= 1u << 6;
        sizeHints[9] = static_cast<uint32_t>(options.increment.width());
        sizeHints[10] = static_cast<uint32_t>(options.increment.height());
    }
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
    // A window that draws its own shadow also draws its own frame, so the manager is asked for
    // none in that case too.
    if (options.undecorated || !options.shadow.isNull()) {
        // _MOTIF_WM_HINTS: decorations given, none of them.
        const uint32_t motif[5] = {2, 0, 0, 0, 0};
        const xcb_atom_t motifAtom = atom("_MOTIF_WM_HINTS");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, motifAtom, motifAtom, 32, 5, motif);
    }
    if (!options.shadow.isNull()) {
        // The property's order is left, right, top, bottom, unlike that of QMargins.
        const uint32_t extents[4] = {
            static_cast<uint32_t>(options.shadow.left()), static_cast<uint32_t>(options.shadow.right()),
            static_cast<uint32_t>(options.shadow.top()), static_cast<uint32_t>(options.shadow.bottom())};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_GTK_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, extents);
    }
    // Mapping comes after all properties, because the manager reads them when it takes the window
    // on.
    xcb_map_window(m_connection, window);
    xcb_flush(m_connection);
    m_window = window;
}

// The server hands a closed connection's window ids to the next client: the window is destroyed and
// let go of by the manager first, so that a later test's window is never taken for this one.
ClientWindow::~ClientWindow() {
    if (!m_connection)
        return;
    if (m_window != XCB_NONE) {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        const xcb_atom_t list = atom("_NET_CLIENT_LIST");
        eventually([&] { return !cardinals(m_root, list, XCB_ATOM_WINDOW).contains(m_window); }, kSetUpGuard);
    }
    xcb_disconnect(m_connection);
}

xcb_atom_t ClientWindow::atom(const char* name) const {
    // The 0 lets the server create a name it does not know yet. Waiting for the reply is a full
    // round trip, so earlier requests have been handled by then.
    XcbReply<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(m_connection,
                              xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &free};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QList<quint32> ClientWindow::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
    // The limit of 1024 counts 32-bit units. A missing property, another type or a failed request
    // all end as an empty list.
    XcbReply<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, property, type, 0, 1024), nullptr),
        &free};
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes of frame extents are 4 values.
    return QList<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// A client message carries five 32-bit values, so `data` may hold at most five; those not given
// stay zero.
void ClientWindow::sendToManager(xcb_atom_t type, std::initializer_list<quint32> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = m_window;
    event.type = type;
    int i = 0;
    for (quint32 value : data)
        event.data.data32[i++] = value;
    // Sent to the root window with the substructure masks, since that is where a window manager
    // listens for such requests.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
}

bool ClientWindow::waitUntilManaged() {
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    const xcb_atom_t list = atom("_NET_CLIENT_LIST");
    // Both signs are needed: the frame extents tell that the frame is settled, the client list
    // that the manager knows the window.
    const auto managed = [&] {
        return cardinals(m_window, extents, XCB_ATOM_CARDINAL).size() == 4 &&
               cardinals(m_root, list, XCB_ATOM_WINDOW).contains(m_window);
    };
    return isShown() && eventually(managed, kSetUpGuard);
}

// A window kept on top may take the focus back as soon as the manager has given it: a look at the
// state can miss that moment, the focus events queued on this connection cannot.
bool ClientWindow::activate() {
    // The atom's round trip has brought every event from before the request: those are done with.
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    // Old focus events are read and forgotten here, so that only moves after the request count.
    readEvents();
    m_focusMoves = FocusMoves::None;
    // The 2 presents the request as coming from a pager, thus from the user, which managers honour
    // more readily than an application's own wish.
    sendToManager(active, {2, XCB_CURRENT_TIME, 0});
    return eventually(
        [&] {
            readEvents();
            if (m_focusMoves == FocusMoves::Left) {
                // It had the focus when asked and has lost it since: asked again, for a coming to be seen.
                m_focusMoves = FocusMoves::None;
                sendToManager(active, {2, XCB_CURRENT_TIME, 0});
            }
            // Having had the focus for a moment is enough; otherwise the window must hold it now.
            return m_focusMoves == FocusMoves::CameAndLeft || isActive(active);
        },
        kSetUpGuard);
}

bool ClientWindow::isActive(xcb_atom_t active) const {
    const QList<quint32> current = cardinals(m_root, active, XCB_ATOM_WINDOW);
    XcbReply<xcb_get_input_focus_reply_t> focus{
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr), &free};
    // The manager's property and the server's real input focus can differ for a while, so both
    // have to name this window.
    return !current.isEmpty() && current.first() == m_window && focus && focus->focus == m_window;
}

// The manager sets the state before it changes the frame and moves the window: those are awaited too.
bool ClientWindow::maximize() {
    // Kept for comparison, so the window must not be maximized already: its rectangle would not
    // change and the wait would run out. A window without a frame only has to change its
    // rectangle.
    const QRect rect = clientRect();
    const QMargins frame = frameExtents();
    // The leading 1 means add, followed by the two states and again the pager as source.
    sendToManager(atom("_NET_WM_STATE"),
                  {1, atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2});
    return eventually(
        [&] { return isMaximized() && clientRect() != rect && (frame.isNull() || frameExtents() != frame); },
        kSetUpGuard);
}

bool ClientWindow::isMaximized() const {
    const QList<quint32> state = cardinals(m_window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    return state.contains(atom("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           state.contains(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

QRect ClientWindow::clientRect() const {
    XcbReply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr), &free};
    // A managed window usually sits inside the manager's frame, and its geometry is relative to
    // that. Translating its corner gives the place on screen: at (4, 24) in a frame at (100, 100)
    // it is (104, 124).
    XcbReply<xcb_translate_coordinates_reply_t> origin{
        xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, m_window, m_root, 0, 0), nullptr),
        &free};
    if (!geometry || !origin)
        return {};
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

QMargins ClientWindow::frameExtents() const {
    const QList<quint32> values = cardinals(m_window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (values.size() < 4)
        return {};
    // Swaps the property's order into that of QMargins: {1, 2, 30, 4} becomes left 1, top 30,
    // right 2, bottom 4.
    return {static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
            static_cast<int>(values[3])};
}

QRect ClientWindow::visibleRect() const {
    // The manager's frame is visible but outside the client window, the window's own shadow is
    // inside it but does not count. Without a frame, 400x300 at (100, 100) with a shadow of 10 all
    // round gives 380x280 at (110, 110).
    return clientRect().marginsAdded(frameExtents()).marginsRemoved(m_shadow);
}

int ClientWindow::keyPresses() {
    // The count is a running total and is not reset by reading it.
    readEvents();
    return m_keyPresses;
}

void ClientWindow::readEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit only marks events sent by another client, so those are handled like the
        // server's own.
        const int type = event->response_type & ~0x80;
        if (type == XCB_KEY_PRESS)
            ++m_keyPresses;
        // Focus-in and focus-out share one layout, so one cast serves both; the fields are only
        // read once the type is known to be one of them.
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // The focus itself moved: not a grab's start or end, nor the pointer's window told of it.
        if ((type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) && focus->event == m_window &&
            focus->detail != XCB_NOTIFY_DETAIL_POINTER &&
            (focus->mode == XCB_NOTIFY_MODE_NORMAL || focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED)) {
            // In then out runs None, Came, CameAndLeft, and that last state holds until activate()
            // resets it. An out with no in before it gives Left, which makes activate() ask again.
            if (type == XCB_FOCUS_IN && m_focusMoves != FocusMoves::CameAndLeft)
                m_focusMoves = FocusMoves::Came;
            else if (type == XCB_FOCUS_OUT)
                m_focusMoves = m_focusMoves == FocusMoves::Came   ? FocusMoves::CameAndLeft
                               : m_focusMoves == FocusMoves::None ? FocusMoves::Left
                                                                  : m_focusMoves;
        }
        // Polled events belong to the caller and come from malloc.
        free(event);
    }
}
