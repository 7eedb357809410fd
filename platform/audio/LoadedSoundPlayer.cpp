/*
 * Forwards each sound to the player from its module, and returns false without one.
 */
#include "platform/audio/LoadedSoundPlayer.h"

LoadedSoundPlayer::LoadedSoundPlayer(QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateSoundPlayer") {}

bool LoadedSoundPlayer::play(const QString& name) {
    SoundPlayer* engine = m_engine.get();
    return engine && engine->play(name);
}
