#pragma once

#include <functional>

// Tells when the computer has woken up from sleep or hibernation.
class ResumeNotifier {
public:
    virtual ~ResumeNotifier() = default;

    // `woke` runs on the GUI thread after each wake-up; a later call replaces it.
    virtual void setWakeHandler(std::function<void()> woke) = 0;
};
