#pragma once

#include "platform/audio/AudioStreams.h"

#include <QList>

#include <map>
#include <utility>

class UserDefaults;

// The user's own level of every application the mixer's stages hold, kept in the settings so that
// neither a crash nor a lost sound server leaves an application quieter or muted: the next launch
// gives the level back to each stream of the application and to the server's memory of it.
class StageJournal {
public:
    // An application as the server names its streams, the same across its streams and restarts.
    struct App {
        QString binary;
        QString name;

        bool operator==(const App&) const = default;
        static App of(const PlaybackStream& stream);
    };
    struct Entry {
        App app;
        QString memoryKey;
        StreamLevel level;
    };

    explicit StageJournal(UserDefaults& defaults);

    QList<Entry> entries() const;
    // A stage takes one stream, whose level is now `current`. Returns the user's level for it: the
    // one an earlier stage could not give back, else `current`, which is then kept.
    StreamLevel hold(const PlaybackStream& stream);
    // The user changed the level of a held application.
    void update(const App& app, const StreamLevel& level);
    // A stage let go of one stream, giving its level back or not. The entry is dropped with the
    // application's last held stream when every level came back.
    void release(const App& app, bool restored);
    // Gives each kept application its level back; an entry stays until that succeeded.
    void restoreLeftovers(AudioStreams& streams);

    // The level on as many channels: the same values, or the loudest on every channel.
    static StreamLevel fitted(const StreamLevel& level, qsizetype channels);

    static const QString kKey;

private:
    struct Holds {
        int streams = 0;
        bool failed = false;
    };

    void save(const QList<Entry>& entries);

    UserDefaults& m_defaults;
    std::map<std::pair<QString, QString>, Holds> m_holds;
};
