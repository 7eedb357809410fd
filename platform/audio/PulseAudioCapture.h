/*
 * Declares the PulseAudio capture: the lookups return a source's name and format, which record
 * takes to open a stream.
 */
#pragma once

#include "platform/audio/AudioCapture.h"

class PulseAudioConnection;

// Record streams on the application's one sound-server connection.
class PulseAudioCapture : public AudioCapture {
public:
    explicit PulseAudioCapture(PulseAudioConnection& connection);

    std::optional<QString> defaultSinkName() override;
    std::optional<CaptureSource> defaultSource(CaptureError& error) override;
    std::optional<CaptureSource> monitorOf(const QString& sink) override;
    Opened record(const QString& source, const CaptureFormat& format, Sink sink, Lost lost) override;

private:
    // Not owned; must outlive this object and its streams.
    PulseAudioConnection& m_connection;
};
