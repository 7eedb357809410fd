#pragma once

#include "platform/audio/SoundPlayer.h"
#include "platform/modules/EngineModule.h"

// The theme's sounds, played through the sounds module loaded on the first sound: libcanberra and
// its decoders stay out of start-up. Without the module no sound plays.
class LoadedSoundPlayer : public SoundPlayer {
public:
    explicit LoadedSoundPlayer(QString modulePath = engineModulePath(QStringLiteral("quinble-sounds")));

    bool play(const QString& name) override;

private:
    ModuleEngine<SoundPlayer> m_engine;
};
