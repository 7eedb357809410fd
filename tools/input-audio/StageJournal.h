#pragma once

#include "platform/audio/AudioStreams.h"

#include <QList>

class UserDefaults;

// What the mixer's gain stages changed, kept in the settings so that a crash cannot leave an
// application quieter than the user set it: at the next launch the streams still playing get their
// levels back and the server's memories are put back as they were.
class StageJournal {
public:
    struct Stream {
        quint32 index = 0;
        qint64 pid = 0;
        QString appName;
        StreamLevel original;
    };

    explicit StageJournal(UserDefaults& defaults);

    QList<Stream> streams() const;
    QList<RememberedLevel> memories() const;
    void recordStream(const PlaybackStream& stream, const StreamLevel& original);
    void forgetStream(quint32 index);
    void recordMemory(const RememberedLevel& memory);
    void forgetMemory(const QString& key);
    // Puts back everything listed, then empties the journal.
    void restoreLeftovers(AudioStreams& streams);

    static const QString kKey;

private:
    void save(const QList<Stream>& streams, const QList<RememberedLevel>& memories);

    UserDefaults& m_defaults;
};
