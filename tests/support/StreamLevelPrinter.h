#pragma once

#include "platform/audio/AudioStreams.h"

#include <ostream>

// Readable failure messages for stream levels.
inline void PrintTo(const StreamLevel& level, std::ostream* out) {
    for (quint32 channel : level.channels)
        *out << channel << ' ';
    *out << (level.muted ? "muted" : "live");
}
