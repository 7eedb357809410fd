/*
 * Looks up what can be recorded and opens record streams on a shared PulseAudio connection. Each
 * lookup asks the server and has a callback on the loop's thread copy the answer into a
 * SourceReply, which the waiting caller then reads. record creates a RecordStream with the loop
 * locked, then waits with it unlocked until the server accepts or refuses the stream. Samples go
 * from onRead to the sink callback and a later loss goes from onState to the lost callback, both
 * on the loop's thread, until the stream object is destroyed.
 */
#include "platform/audio/PulseAudioCapture.h"

#include "platform/audio/PulseAudioConnection.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// A local server readies a record stream in milliseconds; a stuck one must not hold the panel.
constexpr std::chrono::milliseconds kReadyTimeout{3000};
// About 85 ms of audio a read: short enough that a stop loses little, long enough to write in blocks.
constexpr pa_usec_t kFragment = 85'000;

// `ok` tells that the reply came to its end, `found` that an entry passed the callback's checks.
// Both are needed, because a reply without a usable entry also ends.
struct SourceReply : PulseAudioConnection::Request {
    CaptureSource source;
    bool found = false;
};

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* reply = static_cast<SourceReply*>(userdata);
    // The list's end (positive) and an error (negative) both finish the reply; after an error
    // `found` is still false, so the caller gets no source.
    if (eol != 0) {
        reply->ok = true;
        return;
    }
    // Without a microphone the server makes a speaker's monitor the default source; taking it would
    // record the other side twice, once as the user.
    if (!info || info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    // Copied, because the server's info is only valid during the callback.
    reply->source = CaptureSource{QString::fromUtf8(info->name),
                                  CaptureFormat{info->sample_spec.rate, info->sample_spec.channels}};
    reply->found = true;
}

void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* reply = static_cast<SourceReply*>(userdata);
    if (eol != 0) {
        reply->ok = true;
        return;
    }
    // A sink without a monitor leaves `found` false, and monitorOf then returns nothing.
    if (!info || !info->monitor_source_name || !*info->monitor_source_name)
        return;
    // The monitor carries the sink's own rate.
    reply->source = CaptureSource{QString::fromUtf8(info->monitor_source_name),
                                  CaptureFormat{info->sample_spec.rate, info->sample_spec.channels}};
    reply->found = true;
}

CaptureError errorOf(int code) {
    return CaptureError{code, QString::fromUtf8(pa_strerror(code))};
}

class RecordStream : public AudioCapture::Stream {
public:
    RecordStream(PulseAudioConnection& connection, AudioCapture::Sink sink, AudioCapture::Lost lost,
                 quint32 channels)
        : m_connection(connection)
        , m_sink(std::move(sink))
        , m_lost(std::move(lost))
        , m_frameBytes(channels * sizeof(float)) {}

    // Must not run on the loop's thread, for example from the lost callback: the loop's lock may
    // not be taken there.
    ~RecordStream() override {
        if (!m_stream)
            return;
        // Under the loop's lock no callback is running, and none is called after this.
        m_connection.withLoopLocked([this] {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        });
    }

    // Called with the loop locked.
    AudioCapture::Step open(pa_context* context, const QByteArray& source, const pa_sample_spec& spec) {
        m_stream = pa_stream_new(context, "Quinble Notes", &spec, nullptr);
        if (!m_stream)
            return AudioCapture::Step::notCreated;
        // Set before connecting, so that no state change is missed.
        pa_stream_set_state_callback(m_stream, onState, this);
        pa_stream_set_read_callback(m_stream, onRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // At 48000 Hz with one float channel, 85 ms is 4080 frames, so 16320 bytes.
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragment, &spec));
        if (pa_stream_connect_record(m_stream, source.constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            return AudioCapture::Step::notConnected;
        return AudioCapture::Step::started;
    }

    // Needs the loop unlocked, or onState could not run and the wait would last its full time.
    // After a timeout m_ready is still false, the same answer as for a refused stream.
    bool waitUntilReady() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kReadyTimeout, [this] { return m_settled; });
        return m_ready;
    }

private:
    static void onState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<RecordStream*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // Of the states that can follow a connect, only "creating" is passed over; ready, failed
        // and terminated all settle the stream.
        if (state != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
            return;
        {
            std::lock_guard lock(self->m_mutex);
            // The first settled state answers waitUntilReady. A failure here is not reported as a
            // loss, since record returns it to its caller.
            if (!self->m_settled) {
                self->m_settled = true;
                self->m_ready = state == PA_STREAM_READY;
                self->m_changed.notify_all();
                return;
            }
        }
        // A stream that ran has ended without being asked to: the server died or dropped it. Our own
        // teardown clears this callback first.
        if (state != PA_STREAM_READY && !self->m_lostReported) {
            self->m_lostReported = true;
            self->m_lost(errorOf(pa_context_errno(pa_stream_get_context(stream))));
        }
    }

    static void onRead(pa_stream* stream, size_t, void* userdata) {
        auto* self = static_cast<RecordStream*>(userdata);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole in the stream comes without data.
            const auto frames = data ? static_cast<qsizetype>(bytes / self->m_frameBytes) : 0;
            // For a hole the sink gets a null pointer and zero frames, so it must not read the
            // pointer without checking the count.
            self->m_sink(static_cast<const float*>(data), frames);
            // Holes are dropped too, or the next peek would return the same one again.
            pa_stream_drop(stream);
        }
    }

    PulseAudioConnection& m_connection;
    AudioCapture::Sink m_sink;
    AudioCapture::Lost m_lost;
    bool m_lostReported = false; // on the loop's thread only
    // Bytes in one frame across the channels: two channels make 8, so a 1920-byte fragment holds
    // 240 frames.
    size_t m_frameBytes;
    pa_stream* m_stream = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Written together with m_ready under m_mutex, once; later states leave both alone.
    bool m_settled = false;
    bool m_ready = false;
};

} // namespace

PulseAudioCapture::PulseAudioCapture(PulseAudioConnection& connection)
    : m_connection(connection) {}

std::optional<QString> PulseAudioCapture::defaultSinkName() {
    const auto defaults = m_connection.defaultDevices();
    if (!defaults || defaults->sink.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(defaults->sink);
}

std::optional<CaptureSource> PulseAudioCapture::defaultSource(CaptureError& error) {
    const auto defaults = m_connection.defaultDevices();
    if (!defaults) {
        // Without a server reply there is no context error to read, so a refused connection stands
        // for it.
        error = errorOf(PA_ERR_CONNECTIONREFUSED);
        return std::nullopt;
    }
    SourceReply reply;
    const bool answered = !defaults->source.isEmpty() && m_connection.run(reply, [&](pa_context* c) {
        return pa_context_get_source_info_by_name(c, defaults->source.constData(), sourceInfo, &reply);
    });
    if (!answered || !reply.found) {
        // An empty default name, an unanswered request and a default that is a monitor all end
        // here; `missing` sets them apart from having no server.
        error = errorOf(PA_ERR_NOENTITY);
        error.missing = true;
        return std::nullopt;
    }
    return reply.source;
}

std::optional<CaptureSource> PulseAudioCapture::monitorOf(const QString& sink) {
    SourceReply reply;
    const QByteArray name = sink.toUtf8();
    if (!m_connection.run(reply,
                          [&](pa_context* c) {
                              return pa_context_get_sink_info_by_name(c, name.constData(), sinkInfo, &reply);
                          }) ||
        !reply.found)
        return std::nullopt;
    return reply.source;
}

AudioCapture::Opened PulseAudioCapture::record(const QString& source, const CaptureFormat& format, Sink sink,
                                               Lost lost) {
    // Native-endian floats, because onRead hands the bytes on as `const float*` without converting
    // them.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, format.rate, static_cast<uint8_t>(format.channels)};
    auto stream =
        std::make_unique<RecordStream>(m_connection, std::move(sink), std::move(lost), format.channels);
    Opened opened;
    m_connection.withContext([&](pa_context* context) {
        if (!context) {
            opened.step = Step::notCreated;
            opened.error = errorOf(PA_ERR_CONNECTIONREFUSED);
            return;
        }
        opened.step = stream->open(context, source.toUtf8(), spec);
        if (opened.step != Step::started)
            opened.error = errorOf(pa_context_errno(context));
    });
    if (opened.step != Step::started)
        return opened;
    // Outside withContext on purpose: its lock would keep the state callback from running. On
    // failure the local `stream` is destroyed on return, which disconnects it.
    if (!stream->waitUntilReady()) {
        opened.step = Step::failedBeforeReady;
        m_connection.withContext([&](pa_context* context) {
            opened.error = errorOf(context ? pa_context_errno(context) : PA_ERR_CONNECTIONTERMINATED);
        });
        return opened;
    }
    // Handed over only once ready, so an Opened with a stream is one that has started.
    opened.stream = std::move(stream);
    return opened;
}
