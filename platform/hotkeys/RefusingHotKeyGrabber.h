#pragma once

#include "platform/hotkeys/HotKeyGrabber.h"

// Where no display server offers global grabs: every grab is refused, so callers take their failure path.
class RefusingHotKeyGrabber : public HotKeyGrabber {
public:
    void install(EventSink) override {}
    bool grab(quint32, quint32, quint32) override { return false; }
    void release(quint32) override {}
};
