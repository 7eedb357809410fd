#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// Takes the whole keyboard: while it is held no other program gets a key event, media keys
// included. Every event is swallowed; the sink only hears about them.
class KeyboardGrab {
public:
    enum class EventType { keyDown, keyUp, modifierChange };
    struct Event {
        EventType type;
        // The stored key code (virtual key codes of the ANSI positions), for keys the table knows.
        std::optional<quint32> keyCode;
    };
    using EventSink = std::function<void(const Event&)>;

    virtual ~KeyboardGrab() = default;
    // False when the system refuses, for example while another program holds the keyboard. The sink
    // is called on the GUI thread until release().
    virtual bool grab(EventSink sink) = 0;
    virtual void release() = 0;
};
