#pragma once

#include "platform/audio/SoundPlayer.h"

#include <QStringList>

// Remembers the sounds asked for, in order.
class FakeSoundPlayer : public SoundPlayer {
public:
    bool play(const QString& name) override {
        played.append(name);
        return true;
    }

    QStringList played;
};
