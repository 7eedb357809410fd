#pragma once

#include "platform/audio/SoundPlayer.h"
#include "platform/modules/EngineLog.h"

struct ca_context;

// Plays the feedback sounds from the freedesktop sound theme through libcanberra. Without a sound
// server every call simply reports false.
class CanberraSoundPlayer : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    bool play(const QString& name) override;

    // The sound-theme event id that stands for a tool's sound name; empty when there is none.
    static QByteArray eventID(const QString& name);

private:
    ca_context* m_context = nullptr;
};

// The sounds module's factory.
extern "C" SoundPlayer* quinbleCreateSoundPlayer(EngineLog log);
