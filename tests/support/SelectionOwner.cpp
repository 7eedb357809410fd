/*
 * Claims an X selection through an input-only window on a separate xcb connection. The constructor
 * connects and resolves the selection's name to an atom, start() creates the window and makes it
 * the owner, and stop() destroys the window, upon which the server drops the ownership. Both end
 * in a round trip, so other clients can see the change once the call returns.
 */
#include "support/SelectionOwner.h"

#include <cstdlib>
#include <cstring>
#include <memory>

SelectionOwner::SelectionOwner(const char* selection)
    : m_connection(xcb_connect(nullptr, nullptr)) {
    // xcb_connect() returns an object even when it fails, so the error state is checked instead of
    // null. The atom then stays XCB_NONE.
    if (xcb_connection_has_error(m_connection))
        return;
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(selection)), selection), nullptr),
        &free);
    if (atom)
        m_selection = atom->atom;
}

SelectionOwner::~SelectionOwner() {
    stop();
    xcb_disconnect(m_connection);
}

bool SelectionOwner::start() {
    if (xcb_connection_has_error(m_connection) || m_selection == XCB_NONE)
        return false;
    // A repeated start() gives up the earlier window first, so at most one exists.
    stop();
    m_owner = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_owner,
                      xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(m_connection, m_owner, m_selection, XCB_CURRENT_TIME);
    sync();
    return true;
}

void SelectionOwner::stop() {
    if (m_owner == XCB_NONE)
        return;
    xcb_destroy_window(m_connection, m_owner);
    m_owner = XCB_NONE;
    sync();
}

// A round trip: the server has carried out every request before it answers.
void SelectionOwner::sync() {
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
