#pragma once

#include "platform/hotkeys/HotKeyGrabber.h"

// Where the desktop offers no global grabs: every grab is refused, so callers take their failure path.
class RefusingHotKeyGrabber : public HotKeyGrabber {
public:
    explicit RefusingHotKeyGrabber(QString reason)
        : m_reason(std::move(reason)) {}

    void install(EventSink) override {}
    bool grab(quint32, quint32, quint32) override { return false; }
    void release(quint32) override {}
    std::optional<QString> unavailableReason() const override { return m_reason; }

private:
    QString m_reason;
};
