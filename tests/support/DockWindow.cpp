/*
 * Puts up a dock window over its own X connection and watches the root window's _NET_WORKAREA to
 * learn when the window manager has taken it into account. The constructor only sends its
 * requests; waitForWorkArea() then polls until the reserved strip shows. The destructor polls for
 * the opposite before it disconnects. Without a connection no window is made, and waiting fails at
 * once.
 */
#include "support/DockWindow.h"

#include "support/ClientWindow.h"
#include "support/Eventually.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Owns a reply that xcb allocated with malloc, which the caller has to release with free.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&free)>;

} // namespace

DockWindow::DockWindow(const QRect& monitor, int height)
    : m_height(height) {
    m_connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, and that too must be disconnected,
    // which the destructor does.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    m_window = xcb_generate_id(m_connection);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, static_cast<int16_t>(monitor.x()),
                      static_cast<int16_t>(monitor.y()), static_cast<uint16_t>(monitor.width()),
                      static_cast<uint16_t>(m_height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each edge's span.
    const uint32_t strut[12] = {0,
                                0,
                                static_cast<uint32_t>(monitor.y() + m_height),
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint32_t>(monitor.left()),
                                static_cast<uint32_t>(monitor.right()),
                                0,
                                0};
    // The top strut is measured from the root window's edge, not the monitor's: a 25 pixel dock on
    // a monitor at y 1080 reserves 1105. Its span includes both ends, so a monitor 1920 wide at x
    // 1920 gives 1920 to 3839.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    // The older property takes just the first four values and has no span.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_STRUT"),
                        XCB_ATOM_CARDINAL, 32, 4, strut);
    // Mapped last, so that the type and struts are already there when the window manager handles
    // the new window.
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
}

// The next test's dock may get this one's window id: the strut is gone from the work area first, so
// that no later window is placed under a dock that is no longer there.
DockWindow::~DockWindow() {
    if (!m_connection)
        return;
    if (m_window != XCB_NONE) {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        // The connection must stay open until this ends, as each look asks the server over it. A
        // work area that is not set reads as -1 and ends the wait too.
        eventually([this] { return workAreaTop() < m_height; }, kSetUpGuard);
    }
    xcb_disconnect(m_connection);
}

bool DockWindow::waitForWorkArea() {
    return m_window != XCB_NONE && eventually([this] { return workAreaTop() >= m_height; }, kSetUpGuard);
}

// The top of the current desktop's work area; -1 when the manager has not set one.
int DockWindow::workAreaTop() const {
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4),
            nullptr),
        &free);
    // The four values are x, y, width and height at 4 bytes each, hence 16 bytes; index 1 is y. A
    // missing property has length 0.
    if (!reply || xcb_get_property_value_length(reply.get()) < 16)
        return -1;
    return static_cast<int>(static_cast<const uint32_t*>(xcb_get_property_value(reply.get()))[1]);
}

xcb_atom_t DockWindow::atom(const char* name) const {
    // With only_if_exists at 0 the server creates a name it does not know yet, so XCB_NONE comes
    // back only when the request fails.
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_connection,
                              xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &free);
    return reply ? reply->atom : XCB_NONE;
}
