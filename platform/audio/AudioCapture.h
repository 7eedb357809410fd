#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Interleaved float samples at a rate, as a record stream delivers them.
struct CaptureFormat {
    quint32 rate = 0;
    quint32 channels = 0;

    // Whether the sound server can record in this format.
    bool isValid() const;
    bool operator==(const CaptureFormat&) const = default;
};

// A source the server records from, with its own format.
struct CaptureSource {
    QString name;
    CaptureFormat format;
};

// The sound server's own error: its code and its text.
struct CaptureError {
    int code = 0;
    QString message;
    bool missing = false; // the server answered, but has no such source
};

// Record streams of the sound server: the microphone and what the speakers play.
class AudioCapture {
public:
    // Runs until destroyed; once the destructor returns its sink is never called again.
    class Stream {
    public:
        virtual ~Stream() = default;
    };
    // Interleaved samples, `frames` long (0 for a read that held no audio), on the server's thread.
    using Sink = std::function<void(const float* samples, qsizetype frames)>;
    // Once, on the server's thread, when a running stream ends by itself (the server went away, the
    // source was removed); no sample follows.
    using Lost = std::function<void(const CaptureError& error)>;
    // How far opening a stream got.
    enum class Step { started, notCreated, notConnected, failedBeforeReady };
    struct Opened {
        Step step = Step::started;
        std::unique_ptr<Stream> stream; // set when started
        CaptureError error;
    };

    virtual ~AudioCapture() = default;

    // None without a server or a default sink.
    virtual std::optional<QString> defaultSinkName() = 0;
    // The microphone; none (with the server's error) without a server or a default source.
    virtual std::optional<CaptureSource> defaultSource(CaptureError& error) = 0;
    // The source that carries what a sink plays; none when the sink or its monitor is missing.
    virtual std::optional<CaptureSource> monitorOf(const QString& sink) = 0;
    virtual Opened record(const QString& source, const CaptureFormat& format, Sink sink, Lost lost) = 0;
};
