#pragma once

#include <optional>

// Keeps the whole system from sleeping, also with the lid closed, while held.
class SleepBlocker {
public:
    virtual ~SleepBlocker() = default;

    // Holding again keeps the one block already held.
    virtual bool hold() = 0;
    virtual void release() = 0;
    // Read back from the system; none when it cannot be asked.
    virtual std::optional<bool> isHeld() = 0;
};
