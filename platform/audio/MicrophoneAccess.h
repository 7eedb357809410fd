#pragma once

#include <functional>

// Whether the user lets the application record the microphone; the system may ask while undecided.
class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    // Answers once, on the GUI thread.
    virtual void request(std::function<void(bool granted)> answer) = 0;
};
