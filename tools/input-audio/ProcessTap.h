#pragma once

#include "platform/audio/AudioStreams.h"
#include "tools/input-audio/StageJournal.h"

#include <QList>
#include <QObject>

// One application's volume stage in the mixer: while active it holds every playback stream of the
// application (also streams that start later) at the user's level times `gain`, muted at gain 0.
// The server never keeps a staged level for the application's next streams, and a level changed
// from outside while the stage runs becomes the user's level. Stopping gives every stream the
// user's level back.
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
        StageJournal::App app;
        QString memoryKey;
        StreamLevel original; // the user's level
        StreamLevel staged;   // what the stage set last
        bool failed = false;  // a level or the server's memory could not be set
    };

    void scheduleFollow();
    void follow();
    void hold(const PlaybackStream& stream);
    void stage(Held& held);
    void takeOutsideChange(Held& held, const StreamLevel& now);
    void release(const Held& held, bool restored);

    AudioStreams& m_streams;
    StageJournal& m_journal;
    quint32 m_processObject;
    float m_gain;
    bool m_active = false;
    bool m_followScheduled = false;
    QList<Held> m_held;
};
