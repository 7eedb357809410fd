#pragma once

#include <QString>

// Short feedback sounds named as the tools name them ("Tink", "Pop").
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // False when the sound is unknown or could not be started; never fails otherwise.
    virtual bool play(const QString& name) = 0;
};
