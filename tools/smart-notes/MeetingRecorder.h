#pragma once

#include "platform/audio/AudioCapture.h"
#include "tools/smart-notes/CaptureClaim.h"
#include "tools/smart-notes/RecorderError.h"
#include "tools/smart-notes/SerialQueue.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class CaptureFile;
class SessionClock;

// Captures one meeting as two files: what the microphone hears and what the speakers play. Each
// recording gets a new recorder; the files outlive it and belong to whoever takes the output.
class MeetingRecorder {
public:
    using Error = RecorderError;
    // The files of a stopped recording (paths, present only when a file exists) and its length.
    struct Output {
        std::optional<QString> systemURL;
        std::optional<QString> micURL;
        // Seconds from startedAt to the stop (0 when it was never set); after a failure, what the
        // files hold.
        double duration = 0;
        // Keeps the files' folder claimed until whoever holds it last has done with them.
        std::shared_ptr<CaptureClaim> claim;
    };

    MeetingRecorder(AudioCapture& capture, const SessionClock& clock);
    ~MeetingRecorder();
    MeetingRecorder(const MeetingRecorder&) = delete;
    MeetingRecorder& operator=(const MeetingRecorder&) = delete;

    // Each answers the error that stopped it, or none once capture runs; what a failed start made
    // stays for stop to release.
    std::optional<Error> startMic();
    std::optional<Error> startSystem();
    // Set by the owner, from the clock's monotonic reading, once both captures run.
    void setStartedAt(std::chrono::steady_clock::time_point at) { m_startedAt = at; }
    // Ends both captures, waits for every write and closes the files; never fails.
    Output stop();
    // The first failure of a running capture (a write refused, a stream the server ended), logged
    // when it happened. From then on nothing more is written: the files end where it failed.
    std::optional<QString> failure() const;
    // The default output device (the sink whose monitor is recorded), or none.
    std::optional<QString> defaultSystemOutputUID() const;

    QString systemURL() const { return m_systemURL; }
    QString micURL() const { return m_micURL; }

    static constexpr int kNoOutput = 10;
    static constexpr int kBadFormat = 14;
    static constexpr int kNoStream = 11;
    static constexpr int kNotConnected = 12;
    static constexpr int kNotStarted = 13;

private:
    void writeSystemBuffer(const float* samples, qsizetype frames);
    void writeMicBuffer(const float* samples, qsizetype frames);
    // On the writer's queue; a refused write ends the recording.
    void write(CaptureFile& file, const QString& what, const float* samples, qsizetype frames);
    AudioCapture::Lost lostHandler(const QString& what);
    void fail(const QString& reason);
    double recordedSeconds() const;
    void releaseStreams();

    AudioCapture& m_capture;
    const SessionClock& m_clock;
    std::unique_ptr<AudioCapture::Stream> m_systemStream;
    std::unique_ptr<CaptureFile> m_systemFile;
    CaptureFormat m_tapFormat; // the monitor's format; zero until read
    qint64 m_sysCallbacks = 0; // written on the queue only
    qint64 m_sysFramesTotal = 0;
    SerialQueue m_ioQueue;
    std::unique_ptr<AudioCapture::Stream> m_micStream;
    CaptureFormat m_micFormat;
    std::unique_ptr<CaptureFile> m_micFile;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
    mutable std::mutex m_failureMutex;
    std::optional<QString> m_failure;
    std::atomic<bool> m_failed = false; // no block delivered from then on is written
    bool m_writeFailed = false;         // on the writer's queue only
    const std::shared_ptr<CaptureClaim> m_claim;
    const QString m_systemURL;
    const QString m_micURL;
};
