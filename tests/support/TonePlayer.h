#pragma once

#include "platform/audio/AudioStreams.h"

#include <QProcess>
#include <QString>

#include <optional>

// A child `paplay` that plays a generated two-minute tone into the sound server named by
// PULSE_SERVER, under the given application name (and media role, when one is given), until it is
// stopped (by its pid).
class TonePlayer {
public:
    explicit TonePlayer(QString appName, QString mediaRole = {});
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    bool start();
    void stop();
    qint64 pid() const { return m_pid; }
    const QString& appName() const { return m_appName; }
    // The player's stream among those `streams` lists now.
    std::optional<PlaybackStream> streamIn(AudioStreams& streams) const;

private:
    QString m_appName;
    QString m_mediaRole;
    QProcess m_process;
    qint64 m_pid = 0;
};
