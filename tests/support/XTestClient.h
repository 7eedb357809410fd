#pragma once

#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

// A second client of the test display: injects key presses with XTEST, as a user's keyboard would,
// and can hold key grabs of its own, as another application would. Key codes are X key codes
// (evdev + 8); the named modifier keys are the left-hand ones.
class XTestClient {
public:
    static constexpr quint8 shift = 50;
    static constexpr quint8 control = 37;
    static constexpr quint8 alt = 64;
    static constexpr quint8 super = 133;
    static constexpr quint8 numLock = 77;
    static constexpr quint8 capsLock = 66;

    XTestClient();
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool isConnected() const { return m_connection != nullptr; }
    xcb_connection_t* connection() const { return m_connection; }

    void press(quint8 keycode);
    void release(quint8 keycode);
    // Presses the modifiers in order, then the key; releases the key, then the modifiers.
    void tap(const QList<quint8>& modifiers, quint8 keycode);
    // A passive grab on the root window held by this client; false when the server refused it.
    bool grabKey(quint8 keycode, quint16 modifiers);
    // Moves the pointer to root coordinates (device pixels); presses or releases a pointer button.
    void movePointer(int x, int y);
    void pressButton(quint8 button);
    void releaseButton(quint8 button);
    // Sets the server's auto-repeat delay and interval (milliseconds) for every client.
    void setRepeat(quint16 delayMs, quint16 intervalMs);

private:
    void fake(quint8 type, quint8 keycode);
    void sync();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
};
