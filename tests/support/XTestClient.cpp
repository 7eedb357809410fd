/*
 * Injects input through the XTEST extension on a connection of its own. Key and button calls go
 * through one helper, and it and the pointer move end with a round trip, so the server has
 * processed the event when the call returns. The constructor leaves the connection null when the
 * display can't be reached, so callers check isConnected() before they use the other methods.
 */
#include "support/XTestClient.h"

#include <QProcess>

#include <xcb/xtest.h>

#include <cstdlib>

XTestClient::XTestClient() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that object must be disconnected too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

XTestClient::~XTestClient() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XTestClient::press(quint8 keycode) {
    fake(XCB_KEY_PRESS, keycode);
}

void XTestClient::release(quint8 keycode) {
    fake(XCB_KEY_RELEASE, keycode);
}

void XTestClient::tap(const QList<quint8>& modifiers, quint8 keycode) {
    for (quint8 modifier : modifiers)
        press(modifier);
    press(keycode);
    release(keycode);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        release(*it);
}

bool XTestClient::grabKey(quint8 keycode, quint16 modifiers) {
    // The modifiers must match exactly: a grab for Control alone does not fire while Num Lock is
    // on.
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // The check waits for the server's verdict; null means that the grab was accepted.
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    free(error);
    return error == nullptr;
}

void XTestClient::setRepeat(quint16 delayMs, quint16 intervalMs) {
    // The interval becomes a whole number of repeats per second, so 30 ms gives 1000 / 30 = 33. It
    // must not be 0, being the divisor, and above 1000 the rate would round down to 0.
    QProcess xset;
    xset.setStandardOutputFile(QProcess::nullDevice());
    xset.setStandardErrorFile(QProcess::nullDevice());
    // xset speaks the keyboard extension's repeat controls; the rate is in repeats per second.
    xset.start("xset", {"r", "rate", QString::number(delayMs), QString::number(1000 / intervalMs)});
    xset.waitForFinished(5000);
}

void XTestClient::movePointer(int x, int y) {
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, qint16(x), qint16(y),
                        0);
    sync();
}

void XTestClient::pressButton(quint8 button) {
    fake(XCB_BUTTON_PRESS, button);
}

void XTestClient::releaseButton(quint8 button) {
    fake(XCB_BUTTON_RELEASE, button);
}

void XTestClient::fake(quint8 type, quint8 keycode) {
    xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

// A round trip: the server has handled every request sent before it returns.
void XTestClient::sync() {
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
