#pragma once

#include "platform/hotkeys/HotKeyGrabber.h"

#include <QHash>
#include <QSet>

#include <tuple>

// Accepts every grab but those listed as taken and those it already holds, as a real grabber does;
// tests press keys through press()/release().
class FakeHotKeyGrabber : public HotKeyGrabber {
public:
    struct Grab {
        quint32 keyCode;
        quint32 modifiers;
    };

    void install(EventSink sink) override {
        ++installCount;
        m_sink = std::move(sink);
    }
    bool grab(quint32 id, quint32 keyCode, quint32 modifiers) override {
        if (taken.contains({keyCode, modifiers}))
            return false;
        for (const Grab& held : std::as_const(grabs)) {
            if (held.keyCode == keyCode && held.modifiers == modifiers)
                return false;
        }
        grabs.insert(id, {keyCode, modifiers});
        return true;
    }
    void release(quint32 id) override { grabs.remove(id); }
    void watchRefusals(RefusalSink sink) override { m_refusals = std::move(sink); }

    // The system takes back a key it had granted.
    void refuseLater(quint32 id) {
        grabs.remove(id);
        m_refusals(id);
    }

    void press(quint32 id) { m_sink(id, true); }
    void release_(quint32 id) { m_sink(id, false); }

    QSet<std::pair<quint32, quint32>> taken;
    QHash<quint32, Grab> grabs;
    int installCount = 0;

private:
    EventSink m_sink;
    RefusalSink m_refusals;
};
