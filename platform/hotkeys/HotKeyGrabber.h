#pragma once

#include <QString>

#include <functional>
#include <optional>

// System-wide key grabs. Key codes and modifiers use the stored encoding (virtual key codes of the
// ANSI layout; command 0x100, shift 0x200, option 0x800, control 0x1000); adapters translate them.
class HotKeyGrabber {
public:
    using EventSink = std::function<void(quint32 id, bool down)>;
    using RefusalSink = std::function<void(quint32 id)>;

    virtual ~HotKeyGrabber() = default;
    // Called once, before the first grab; the sink is called on the GUI thread.
    virtual void install(EventSink sink) = 0;
    // False when the system (or this process) already holds the combination.
    virtual bool grab(quint32 id, quint32 keyCode, quint32 modifiers) = 0;
    virtual void release(quint32 id) = 0;
    // Where the system answers a grab only later, a grab that returned true and was then refused is
    // reported here, on the GUI thread. Set once, with install.
    virtual void watchRefusals(RefusalSink) {}
    // Why this desktop gives no key at all (so every grab is refused); none where keys can be had.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
};
