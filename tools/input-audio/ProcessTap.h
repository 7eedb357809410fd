#pragma once

#include "platform/audio/AudioStreams.h"

#include <QHash>
#include <QList>
#include <QObject>

class StageJournal;

// One application's volume stage in the mixer: while active it holds every playback stream of the
// application (also streams that start later) at its original level times `gain`, muted at gain 0.
// The server remembers those levels for the application's next streams, so the stage puts the
// server's memory back when the last stream using it ends and when the stage stops, where it also
// gives each stream its original level back.
class ProcessTap : public QObject {
    Q_OBJECT
public:
    ProcessTap(AudioStreams& streams, StageJournal& journal, quint32 processObject, float gain,
               QObject* parent = nullptr);
    ~ProcessTap() override;

    quint32 processObject() const { return m_processObject; }
    float gain() const { return m_gain; }
    void setGain(float gain);
    bool isActive() const { return m_active; }
    // Indexes of the streams held now.
    QList<quint32> heldStreams() const;

    // True when at least one stream of the application is now held.
    bool start();
    // Safe at any time and more than once.
    void stop();

    // The original level scaled by an amplitude gain clamped to 0...1; not above 0 mutes.
    static StreamLevel scaled(const StreamLevel& original, float gain);

private:
    struct Held {
        quint32 index;
        QString memoryKey;
        StreamLevel original;
    };

    void follow();
    bool hold(const PlaybackStream& stream);
    StreamLevel originalLevel(const PlaybackStream& stream, const std::optional<RememberedLevel>& memory);
    void putBackMemory(const QString& key);

    AudioStreams& m_streams;
    StageJournal& m_journal;
    quint32 m_processObject;
    float m_gain;
    bool m_active = false;
    QList<Held> m_held;
    QHash<QString, RememberedLevel> m_memories;
};
