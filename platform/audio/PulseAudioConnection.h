#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <pulse/def.h>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

// The one client of the sound server: one context on one threaded main loop. Requests are started
// on the loop's thread and their results handed back to the caller (the GUI thread), which waits a
// bounded time; stream events are re-posted to the GUI thread as signals. The connection is made on
// first use and made again after the server went away.
class PulseAudioConnection : public QObject {
    Q_OBJECT
public:
    // One request's reply. Result callbacks (on the loop's thread) fill a subclass and set `ok`.
    struct Request {
        bool ok = false;

    private:
        friend class PulseAudioConnection;
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        PulseAudioConnection* connection = nullptr;
        quint64 eventsBefore = 0; // sink input events the server had sent before its reply
    };
    // Called with the loop locked; returns the started operation, or null.
    using Start = std::function<pa_operation*(pa_context*)>;

    explicit PulseAudioConnection(QObject* parent = nullptr);
    ~PulseAudioConnection() override;
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    // Runs one request and waits for its end; false when there is no server, it failed or timed out.
    bool run(Request& request, const Start& start);
    // Waits a bounded time for the server to report a change of the sink input after the request's
    // reply: by then the server has acted on the change the request made (its stream-restore
    // module has stored it, for one). False when no report came.
    bool waitForChangeAfter(const Request& request, quint32 sinkInput);
    // For streams: runs `action` with the loop locked (no loop callback runs meanwhile) on the
    // connected context, or on null when there is no server.
    void withContext(const std::function<void(pa_context*)>& action);
    // Runs `action` with the loop locked, whatever the connection's state (to tear a stream down).
    void withLoopLocked(const std::function<void()>& action);

    // The names of the server's default sink and source (empty when it has none); none when the
    // server did not answer.
    struct DefaultDevices {
        QByteArray sink;
        QByteArray source;
    };
    std::optional<DefaultDevices> defaultDevices();

signals:
    // A sink input appeared, went away or changed.
    void sinkInputsChanged();

private:
    bool ensureConnected();
    bool waitUntilSettled();
    void dropContextLocked();
    static void onContextState(pa_context* context, void* userdata);
    static void onOperationState(pa_operation* operation, void* userdata);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                        void* userdata);

    // Sink input events in the order the server sent them, counted on the loop's thread.
    std::mutex m_eventMutex;
    std::condition_variable m_eventArrived;
    quint64 m_events = 0;
    QHash<quint32, quint64> m_lastChange; // sink input -> number of its last change event

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_settled = false;
};
