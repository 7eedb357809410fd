#pragma once

#include "platform/hotkeys/HotKeyGrabber.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QObject>

#include <xcb/xcb.h>

#include <optional>

// Passive key grabs on the root window through Qt's own X connection; key events come back through
// a native event filter on the GUI thread. Needs the application on the xcb platform.
class XcbHotKeyGrabber : public HotKeyGrabber, private QAbstractNativeEventFilter {
public:
    XcbHotKeyGrabber();
    ~XcbHotKeyGrabber() override;
    XcbHotKeyGrabber(const XcbHotKeyGrabber&) = delete;
    XcbHotKeyGrabber& operator=(const XcbHotKeyGrabber&) = delete;

    void install(EventSink sink) override;
    bool grab(quint32 id, quint32 keyCode, quint32 modifiers) override;
    void release(quint32 id) override;

private:
    struct Grab {
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;
        // The Caps Lock / Num Lock variants grabbed with the modifiers.
        QList<quint16> locks;
        bool down = false;
        // The time of a release that waits one event-loop turn for a repeat's press of the same time.
        std::optional<xcb_timestamp_t> releasedAt;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool handlePress(const xcb_key_press_event_t& event);
    bool handleRelease(const xcb_key_release_event_t& event);
    bool holds(xcb_keycode_t keycode, quint16 modifiers) const;
    bool grabVariants(Grab& grab);
    void ungrab(const Grab& grab, qsizetype count);
    bool isPhysicallyDown(xcb_keycode_t keycode) const;
    void finishRelease(quint32 id, xcb_timestamp_t time);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    quint16 m_locks = XCB_MOD_MASK_LOCK;
    QHash<quint32, Grab> m_grabs;
    EventSink m_sink;
    bool m_filterInstalled = false;
    // Owns the deferred release checks, so none runs after the grabber is gone.
    QObject m_deferrals;
};
