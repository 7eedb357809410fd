#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

// Follows the compositing manager of the screen Qt works on: one runs while the selection
// _NET_WM_CM_S<n> has an owner, and the X server reports each change of owner (XFixes). Without an
// X11 connection every window is composed: other platforms compose them themselves.
class X11CompositorWatch : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11CompositorWatch(QObject* parent = nullptr);
    ~X11CompositorWatch() override;
    X11CompositorWatch(const X11CompositorWatch&) = delete;
    X11CompositorWatch& operator=(const X11CompositorWatch&) = delete;

    bool isRunning() const { return m_running; }

signals:
    void runningChanged(bool running);

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    xcb_connection_t* m_connection = nullptr;
    // Ours, unmapped: the owner changes are reported to it, apart from any selection Qt makes.
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    quint8 m_selectionNotify = 0;
    bool m_running = true;
};
