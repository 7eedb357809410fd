#pragma once

#include "platform/audio/MicrophoneAccess.h"

#include <QMetaObject>
#include <QObject>

// Linux desktops ask no consent for the microphone: access is granted, on the next turn of the loop
// like a system's answer would come.
class GrantedMicrophoneAccess : public MicrophoneAccess {
public:
    void request(std::function<void(bool)> answer) override {
        QMetaObject::invokeMethod(
            &m_context, [answer = std::move(answer)] { answer(true); }, Qt::QueuedConnection);
    }

private:
    QObject m_context;
};
