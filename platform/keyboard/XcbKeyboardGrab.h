#pragma once

#include "platform/keyboard/KeyboardGrab.h"

#include <QSet>

#include <xcb/xcb.h>

#include <memory>

class QSocketNotifier;

// An active grab of the X keyboard on a connection of its own, so that Qt's grabs and ungrabs (menus,
// popups) never end it; if the process dies the server ends the grab with the connection.
class XcbKeyboardGrab : public KeyboardGrab {
public:
    XcbKeyboardGrab();
    ~XcbKeyboardGrab() override;
    XcbKeyboardGrab(const XcbKeyboardGrab&) = delete;
    XcbKeyboardGrab& operator=(const XcbKeyboardGrab&) = delete;

    bool grab(EventSink sink) override;
    void release() override;

private:
    void readModifierKeys();
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Keys the server's modifier map binds (Shift, Control, Alt, Caps Lock, ...).
    QSet<xcb_keycode_t> m_modifierKeys;
    EventSink m_sink;
};
