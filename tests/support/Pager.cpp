/*
 * Acts as a pager towards the window manager over xcb. Requests go out as client messages through
 * ask(), and their outcome is read back from the properties the manager keeps, through cardinal();
 * setCount() and switchTo() poll those until the wanted value appears. Visibility and stacking are
 * asked of the X server itself.
 */
#include "support/Pager.h"

#include "support/Eventually.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands out replies that the caller must free; this does it on every return path.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&free)>;

// A pager's requests: managers honour them whatever they think of applications' own.
constexpr quint32 kSourcePager = 2;

} // namespace

Pager::Pager()
    : m_c(xcb_connect(nullptr, nullptr)) {
    // xcb_connect returns an object even on failure, so the destructor can disconnect it
    // regardless; m_root then stays XCB_NONE.
    if (!xcb_connection_has_error(m_c))
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
}

Pager::~Pager() {
    xcb_disconnect(m_c);
}

xcb_atom_t Pager::atom(const char* name) const {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &free);
    return reply ? reply->atom : XCB_NONE;
}

std::optional<quint32> Pager::cardinal(xcb_window_t window, const char* property) const {
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, atom(property), XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &free);
    // A property that is missing or not of type CARDINAL comes back with no value bytes, which
    // ends here too.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

// The message is sent to the root, whose substructure events the manager listens for, while
// event.window names the window it is about. moveWindow() to desktop 1 thus sends the data 1, 2,
// the 2 being kSourcePager; the unused words stay zero.
void Pager::ask(xcb_window_t window, const char* message, quint32 first, quint32 second) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(message);
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers requests, so without this the message might not leave before the caller starts
    // to wait.
    xcb_flush(m_c);
}

bool Pager::setCount(quint32 count) {
    ask(m_root, "_NET_NUMBER_OF_DESKTOPS", count);
    return eventually([&] { return cardinal(m_root, "_NET_NUMBER_OF_DESKTOPS") == count; }, kSetUpGuard);
}

bool Pager::switchTo(quint32 index) {
    ask(m_root, "_NET_CURRENT_DESKTOP", index);
    return eventually([&] { return current() == index; }, kSetUpGuard);
}

std::optional<quint32> Pager::current() const {
    return cardinal(m_root, "_NET_CURRENT_DESKTOP");
}

// Does not wait: the manager acts later, and desktopOf() tells when it has.
void Pager::moveWindow(xcb_window_t window, quint32 index) {
    ask(window, "_NET_WM_DESKTOP", index, kSourcePager);
}

std::optional<quint32> Pager::desktopOf(xcb_window_t window) const {
    return cardinal(window, "_NET_WM_DESKTOP");
}

bool Pager::isViewable(xcb_window_t window) const {
    XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr), &free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Climbs parent by parent. For a client in a frame, the first round finds the frame as parent, the
// second finds the root above the frame and returns the frame. The root itself has no parent and
// gives XCB_NONE.
xcb_window_t Pager::topLevelOf(xcb_window_t window) const {
    while (window != XCB_NONE) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr),
                                              &free);
        if (!tree)
            return XCB_NONE;
        if (tree->parent == m_root)
            return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

bool Pager::isAbove(xcb_window_t upper, xcb_window_t lower) const {
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr),
                                          &free);
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const QList<xcb_window_t> stack(children, children + xcb_query_tree_children_length(tree.get()));
    // The server lists children from bottom to top, so frames at 2 and 0 mean the first is above.
    // A window not found gives -1 and the answer false, as do two windows in one frame.
    const qsizetype upperAt = stack.indexOf(topLevelOf(upper));
    const qsizetype lowerAt = stack.indexOf(topLevelOf(lower));
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}
