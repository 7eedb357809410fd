#pragma once

#include "platform/audio/MicrophoneAccess.h"

// Answers microphone requests at once with the test's choice.
class FakeMicrophoneAccess : public MicrophoneAccess {
public:
    bool granted = true;
    int requests = 0;

    void request(std::function<void(bool)> answer) override {
        ++requests;
        answer(granted);
    }
};
