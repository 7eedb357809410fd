/*
 * Holds the X keyboard through a private connection and reports its key events to the sink. grab()
 * connects, takes the keyboard, reads the modifier keys and watches the socket; from then on
 * readEvents() runs whenever the socket has data. A non-null m_connection is what marks the
 * keyboard as held, and release() undoes everything in reverse and may be called at any time, also
 * when nothing is held.
 */
#include "platform/keyboard/XcbKeyboardGrab.h"

#include "platform/hotkeys/KeyTable.h"

#include <QSocketNotifier>

#include <cstdlib>

namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&free)>;

} // namespace

XcbKeyboardGrab::XcbKeyboardGrab() = default;

XcbKeyboardGrab::~XcbKeyboardGrab() {
    release();
}

bool XcbKeyboardGrab::grab(EventSink sink) {
    // A second grab only swaps the sink; the connection and the keyboard stay as they are.
    if (m_connection) {
        m_sink = std::move(sink);
        return true;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even on failure, and that object still has to be
    // freed with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    // Pointer events are not grabbed: the mouse keeps working during a lock.
    XcbReply<xcb_grab_keyboard_reply_t> reply{
        xcb_grab_keyboard_reply(connection,
                                xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &free};
    if (!reply || reply->status != XCB_GRAB_STATUS_SUCCESS) {
        xcb_disconnect(connection);
        return false;
    }
    // The members are set only once the server has granted the grab, so a refused attempt leaves
    // the object as it was.
    m_connection = connection;
    m_sink = std::move(sink);
    readModifierKeys();
    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readEvents(); });
    // Waiting for the replies above may already have moved key events from the socket into xcb's
    // own queue. The notifier would not fire for those, so they are read now.
    readEvents();
    return true;
}

void XcbKeyboardGrab::release() {
    if (!m_connection)
        return;
    // The notifier goes first, as it watches a descriptor that xcb_disconnect closes.
    m_notifier.reset();
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_sink = nullptr;
    m_modifierKeys.clear();
}

void XcbKeyboardGrab::readModifierKeys() {
    m_modifierKeys.clear();
    XcbReply<xcb_get_modifier_mapping_reply_t> reply{
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr), &free};
    // Without a reply the set stays empty, and modifier keys are then reported as plain keyDown
    // and keyUp.
    if (!reply)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(reply.get());
    for (int i = 0; i < count; ++i) {
        if (keycodes[i] != 0)
            m_modifierKeys.insert(keycodes[i]);
    }
}

void XcbKeyboardGrab::readEvents() {
    // One wake-up can stand for several events, so the queue is drained until xcb has no more.
    while (m_connection) {
        XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection), &free};
        if (!event) {
            // The server went away: there is nothing left to hold.
            if (xcb_connection_has_error(m_connection))
                release();
            return;
        }
        // The top bit marks an event sent by another client: 0x82 becomes 2, XCB_KEY_PRESS.
        const quint8 type = event->response_type & ~0x80;
        if (type == XCB_MAPPING_NOTIFY) {
            // The keyboard mapping changed, so the cached modifier keycodes may no longer be
            // right.
            readModifierKeys();
            continue;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            continue;
        // Press and release events share one layout.
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        Event out{EventType::keyDown, KeyTable::keyCodeForXKeyCode(key->detail)};
        // Tested before the release case, so both the press and the release of a modifier arrive
        // as modifierChange.
        if (m_modifierKeys.contains(key->detail))
            out.type = EventType::modifierChange;
        else if (type == XCB_KEY_RELEASE)
            out.type = EventType::keyUp;
        if (m_sink)
            m_sink(out);
    }
}
