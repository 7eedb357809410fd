#pragma once

#include "platform/nowplaying/NowPlayingSource.h"

#include <QList>

// Readings the test answers by hand, one pending at a time as the model asks.
class FakeNowPlayingSource : public NowPlayingSource {
public:
    bool connect() override { return connectable; }

    void read(std::function<void(std::optional<QString>)> done) override {
        ++reads;
        pending.append(std::move(done));
    }

    bool send(int code) override {
        sent.append(code);
        return true;
    }

    // Answers the oldest reading still open.
    void answer(std::optional<QString> output) {
        if (!pending.isEmpty())
            pending.takeFirst()(std::move(output));
    }

    bool connectable = true;
    int reads = 0;
    QList<std::function<void(std::optional<QString>)>> pending;
    QList<int> sent;
};
