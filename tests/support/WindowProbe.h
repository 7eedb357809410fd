/*
 * Asks the X server about windows over a separate xcb connection to the display named by DISPLAY,
 * so the answers come from the server and not from the state of the client under test. The queries
 * send a request, block for its reply and free it through a unique_ptr; a failed request gives an
 * empty or false result instead of an error. Only the root window is read from the connection's
 * setup data, without a round trip.
 */
#pragma once

#include <QList>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// Reads another client's view of a window, on a connection of its own.
class WindowProbe {
public:
    WindowProbe()
        : m_c(xcb_connect(nullptr, nullptr)) {}
    ~WindowProbe() { xcb_disconnect(m_c); }

    QList<quint32> cardinals(xcb_window_t window, const char* property, xcb_atom_t type) const {
        // Asks for at most 32 four-byte units, so longer properties are cut to their first 32
        // values. A missing property or one of another type gives an empty list.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, atom(property), type, 0, 32),
                                   nullptr),
            &free);
        QList<quint32> values;
        if (!reply)
            return values;
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            values.append(data[i]);
        return values;
    }
    xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(strlen(name)), name),
                                  nullptr),
            &free);
        return reply ? reply->atom : XCB_NONE;
    }
    // The window's rectangle on the root, as the user sees it.
    QRect rootRect(xcb_window_t window) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr), &free);
        if (!geometry)
            return {};
        // The geometry's own position is relative to the parent, which may be a window manager's
        // frame. Translating the window's (0, 0) gives the root position: at (1, 24) inside a
        // borderless frame at (100, 50) it is (101, 74).
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, geometry->root, 0, 0),
                                            nullptr),
            &free);
        return origin ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height) : QRect();
    }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    // The root's children from the bottom of the stack to its top.
    QList<xcb_window_t> stacking() const {
        const xcb_window_t root = this->root();
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(m_c, xcb_query_tree(m_c, root), nullptr), &free);
        QList<xcb_window_t> windows;
        if (!tree)
            return windows;
        // The children lie inside the reply's memory, so they are copied before the reply is
        // freed.
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            windows.append(children[i]);
        return windows;
    }

    // Mapped, on a mapped parent: on the screen unless covered.
    bool viewable(xcb_window_t window) const {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr), &free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

private:
    xcb_connection_t* m_c;
};
