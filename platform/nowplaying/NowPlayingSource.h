#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the desktop is playing, and the transport commands to its player.
class NowPlayingSource {
public:
    virtual ~NowPlayingSource() = default;

    // Readies commands; false when there is nothing to send them through.
    virtual bool connect() = 0;
    // One reading, answered later on the GUI thread: the state ("Playing" or "Paused"), title, artist,
    // album, duration and elapsed seconds, joined by U+001F; empty when nothing plays; none when the
    // reading failed.
    virtual void read(std::function<void(std::optional<QString> output)> done) = 0;
    // Sends a command code (2 play/pause, 4 next, 5 previous) to the player of the last reading;
    // false when there is none.
    virtual bool send(int code) = 0;
};
