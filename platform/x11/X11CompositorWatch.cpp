/*
 * Keeps one flag, whether a compositing manager runs, in step with the owner of the compositor
 * selection. The constructor sets up an XFixes watch through a tiny input-only window and installs
 * the object as a native event filter; only then does it read the starting state. From there the
 * filter turns owner notifications into the flag and emits a signal when it flips. The destructor
 * undoes the filter and the window, in that order.
 */
#include "platform/x11/X11CompositorWatch.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowHints.h"

#include <QCoreApplication>

#include <xcb/xfixes.h>

#include <cstdlib>

X11CompositorWatch::X11CompositorWatch(QObject* parent)
    : QObject(parent) {
    m_connection = x11Connection();
    if (!m_connection)
        return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    m_selection = X11WindowHints::compositorSelection();
    if (xfixes && xfixes->present && m_selection != XCB_NONE) {
        // XFixes expects a client to negotiate the version before its other requests. The numbers
        // in the reply are not needed, so it is freed at once; freeing null is harmless.
        free(xcb_xfixes_query_version_reply(
            m_connection,
            xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        // The server assigns extension event numbers at run time, so the code to match is an
        // offset from the extension's first event.
        m_selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window,
                          xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_xfixes_select_selection_input(m_connection, m_window, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(m_connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Read after the watch is set, so that no change falls between the two.
    m_running = X11WindowHints::hasCompositor();
}

X11CompositorWatch::~X11CompositorWatch() {
    // No window means the constructor never installed the filter, so there is nothing to undo.
    if (m_window == XCB_NONE)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
}

bool X11CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((event->response_type & ~0x80) != m_selectionNotify)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->window != m_window || notify->selection != m_selection)
        return false;
    // A destroyed owner window or a closed owner connection leaves the selection without an owner.
    const bool running =
        notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_NONE;
    // One manager replacing another directly goes from owner to owner, so the flag stays true and
    // nothing is emitted.
    if (running != m_running) {
        m_running = running;
        emit runningChanged(running);
    }
    // Qt follows the same selection for itself.
    return false;
}
