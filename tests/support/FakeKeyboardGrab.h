#pragma once

#include "platform/keyboard/KeyboardGrab.h"

// Grants the keyboard unless told to refuse; tests type through press() and friends.
class FakeKeyboardGrab : public KeyboardGrab {
public:
    bool grab(EventSink sink) override {
        ++grabCount;
        if (refuse)
            return false;
        m_sink = std::move(sink);
        return true;
    }
    void release() override {
        ++releaseCount;
        m_sink = nullptr;
    }

    bool isHeld() const { return static_cast<bool>(m_sink); }
    // A key-down, as a held key repeats it too.
    void keyDown(quint32 keyCode) { send({EventType::keyDown, keyCode}); }
    void keyUp(quint32 keyCode) { send({EventType::keyUp, keyCode}); }
    void modifierChange() { send({EventType::modifierChange, std::nullopt}); }

    bool refuse = false;
    int grabCount = 0;
    int releaseCount = 0;

private:
    void send(const Event& event) {
        if (m_sink)
            m_sink(event);
    }

    EventSink m_sink;
};
