#include "platform/hotkeys/XcbHotKeyGrabber.h"

#include "platform/hotkeys/KeyTable.h"
#include "platform/hotkeys/XcbModifierMap.h"
#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace {

// Bits of the key event state that can be modifiers; above are pointer buttons.
constexpr quint16 kModifierBits = 0xff;

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&free)>;

} // namespace

XcbHotKeyGrabber::XcbHotKeyGrabber() {
    m_connection = x11Connection();
    if (m_connection) {
        // The first screen's root: grabs there see the keyboard of the whole display.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
}

XcbHotKeyGrabber::~XcbHotKeyGrabber() {
    if (m_filterInstalled)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& grab : std::as_const(m_grabs))
        ungrab(grab, grab.locks.size());
    if (m_connection)
        xcb_flush(m_connection);
}

void XcbHotKeyGrabber::install(EventSink sink) {
    m_sink = std::move(sink);
    if (m_connection && !m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
}

bool XcbHotKeyGrabber::grab(quint32 id, quint32 keyCode, quint32 modifiers) {
    if (!m_connection)
        return false;
    const std::optional<quint8> keycode = KeyTable::xKeyCode(keyCode);
    const XcbModifierMap map = XcbModifierMap::read(m_connection);
    const std::optional<quint16> mask = map.toX(modifiers);
    if (!keycode || !mask || holds(*keycode, *mask))
        return false;
    m_locks = XCB_MOD_MASK_LOCK | map.numLock();
    Grab grab{*keycode, *mask, {0, XCB_MOD_MASK_LOCK}, false, std::nullopt};
    if (map.numLock() != 0)
        grab.locks << map.numLock() << static_cast<quint16>(XCB_MOD_MASK_LOCK | map.numLock());
    if (!grabVariants(grab))
        return false;
    m_grabs.insert(id, grab);
    return true;
}

void XcbHotKeyGrabber::release(quint32 id) {
    const auto it = m_grabs.constFind(id);
    if (it == m_grabs.constEnd())
        return;
    ungrab(*it, it->locks.size());
    xcb_flush(m_connection);
    m_grabs.erase(it);
}

// The X server lets a client grab a combination twice; the second grab must fail as elsewhere.
bool XcbHotKeyGrabber::holds(xcb_keycode_t keycode, quint16 modifiers) const {
    for (const Grab& grab : m_grabs) {
        if (grab.keycode == keycode && grab.modifiers == modifiers)
            return true;
    }
    return false;
}

// Each variant is checked synchronously: another client's grab answers BadAccess, and then the
// variants taken so far are given back.
bool XcbHotKeyGrabber::grabVariants(Grab& grab) {
    for (qsizetype i = 0; i < grab.locks.size(); ++i) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, 0, m_root, grab.modifiers | grab.locks[i], grab.keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (XcbReply<xcb_generic_error_t> error{xcb_request_check(m_connection, cookie), &free}) {
            ungrab(grab, i);
            xcb_flush(m_connection);
            return false;
        }
    }
    return true;
}

void XcbHotKeyGrabber::ungrab(const Grab& grab, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i)
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | grab.locks[i]);
}

bool XcbHotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !m_sink)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS:
        return handlePress(*static_cast<const xcb_key_press_event_t*>(message));
    case XCB_KEY_RELEASE:
        return handleRelease(*static_cast<const xcb_key_release_event_t*>(message));
    default:
        return false;
    }
}

bool XcbHotKeyGrabber::handlePress(const xcb_key_press_event_t& event) {
    const quint16 modifiers = event.state & kModifierBits & ~m_locks;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (it->keycode != event.detail || it->modifiers != modifiers)
            continue;
        if (it->releasedAt) {
            // X sends an auto-repeat as a release and a press with the same time; the key stays down.
            if (*it->releasedAt == event.time) {
                it->releasedAt.reset();
                return true;
            }
            finishRelease(it.key(), *it->releasedAt);
        }
        // A held key repeats; only its first press counts.
        if (!it->down) {
            it->down = true;
            m_sink(it.key(), true);
        }
        return true;
    }
    return false;
}

// The release belongs to the grab whose key is down, whatever modifiers are still held.
bool XcbHotKeyGrabber::handleRelease(const xcb_key_release_event_t& event) {
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (it->keycode != event.detail || !it->down)
            continue;
        // Each auto-repeated press comes after a release sent while the key is still held.
        if (isPhysicallyDown(event.detail))
            return true;
        // When events arrive late the keymap already shows the key up even for a repeat: wait one
        // turn for a press of the same time before calling it a release.
        it->releasedAt = event.time;
        const quint32 id = it.key();
        const xcb_timestamp_t time = event.time;
        QTimer::singleShot(0, &m_deferrals, [this, id, time] { finishRelease(id, time); });
        return true;
    }
    return false;
}

void XcbHotKeyGrabber::finishRelease(quint32 id, xcb_timestamp_t time) {
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end() || it->releasedAt != time)
        return;
    it->releasedAt.reset();
    it->down = false;
    m_sink(id, false);
}

bool XcbHotKeyGrabber::isPhysicallyDown(xcb_keycode_t keycode) const {
    XcbReply<xcb_query_keymap_reply_t> keymap{
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr), &free};
    return keymap && (keymap->keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}
