#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "platform/clock/SessionClock.h"

class NowPlayingSource;

// What plays now, read every 2 seconds while started, and the transport buttons of the notch panel.
class NowPlayingModel : public QObject {
    Q_OBJECT
public:
    struct Track {
        QString title;
        QString artist;
        QString album;
        double duration = 0;
        double elapsed = 0;
        bool isPlaying = false;
        QDateTime asOf;

        friend bool operator==(const Track&, const Track&) = default;
    };
    enum class Command { togglePlayPause = 2, nextTrack = 4, previousTrack = 5 };

    NowPlayingModel(NowPlayingSource& source, SessionClock& clock, QObject* parent = nullptr);
    ~NowPlayingModel() override;

    const std::optional<Track>& track() const { return m_track; }
    // The readings carry no cover image, so this stays empty and the panel draws its placeholder.
    const std::optional<QImage>& artwork() const { return m_artwork; }
    bool isStarted() const { return m_started; }
    bool isReading() const { return m_fallbackInFlight; }

    void start();
    void stop();
    void send(Command command);
    void fetch();
    // Turns one reading into the track.
    void applyFallback(const std::optional<QString>& output);

signals:
    void changed();

private:
    void runFallback();
    void startPolling();
    void setTrack(std::optional<Track> track);

    NowPlayingSource& m_source;
    SessionClock& m_clock;
    std::optional<Track> m_track;
    std::optional<QImage> m_artwork;
    bool m_canSend = false;
    bool m_started = false;
    std::unique_ptr<SessionClock::Timer> m_pollTimer;
    bool m_fallbackInFlight = false;
};
