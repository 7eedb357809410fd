/*
 * Turns PulseAudio's callbacks into calls that wait for their answer. run connects if needed,
 * starts an operation with the loop locked, then sleeps on the request until onOperationState
 * marks it finished or the time is up. Connecting works the same way, with onContextState waking
 * waitUntilSettled. Sink input events are numbered as they arrive, and each finished request notes
 * the number reached, so that waitForChangeAfter can tell later events from earlier ones. Waits
 * happen with the loop unlocked, because its thread must run to deliver the answer.
 */
#include "platform/audio/PulseAudioConnection.h"

#include "core/FileLog.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <chrono>

namespace {

// Local servers answer in well under a millisecond; a busy one must not freeze the panel for long.
constexpr std::chrono::milliseconds kConnectTimeout{2000};
constexpr std::chrono::milliseconds kRequestTimeout{2000};

// Connecting, authorizing and setting the name are still on the way; ready, failed and terminated
// end the wait.
bool isSettled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

struct ServerReply : PulseAudioConnection::Request {
    PulseAudioConnection::DefaultDevices defaults;
};

void serverInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* reply = static_cast<ServerReply*>(userdata);
    // Null means the request failed; `ok` is then still false and run returns false.
    if (!info)
        return;
    reply->defaults = {info->default_sink_name, info->default_source_name};
    reply->ok = true;
}

} // namespace

PulseAudioConnection::PulseAudioConnection(QObject* parent)
    : QObject(parent)
    , m_loop(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_set_name(m_loop, "quinble-pulse");
    pa_threaded_mainloop_start(m_loop);
}

PulseAudioConnection::~PulseAudioConnection() {
    // The context goes first, under the lock. The lock must be released before the stop, which
    // waits for the loop's thread to end.
    pa_threaded_mainloop_lock(m_loop);
    dropContextLocked();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

std::optional<PulseAudioConnection::DefaultDevices> PulseAudioConnection::defaultDevices() {
    ServerReply reply;
    if (!run(reply, [&](pa_context* c) { return pa_context_get_server_info(c, serverInfo, &reply); }))
        return std::nullopt;
    return reply.defaults;
}

bool PulseAudioConnection::run(Request& request, const Start& start) {
    if (!ensureConnected())
        return false;
    // onOperationState reads this on the loop's thread, so it is set before the operation starts.
    request.connection = this;
    pa_threaded_mainloop_lock(m_loop);
    // Starting and setting the state callback share one locked section; otherwise the operation
    // could end in between and the wait would miss it.
    pa_operation* operation = start(m_context);
    if (operation)
        pa_operation_set_state_callback(operation, onOperationState, &request);
    pa_threaded_mainloop_unlock(m_loop);
    if (!operation)
        return false;

    bool finished = false;
    {
        std::unique_lock lock(request.mutex);
        finished = request.ended.wait_for(lock, kRequestTimeout, [&] { return request.finished; });
    }
    // Under the loop's lock no callback runs, so after the cancel none can reach the caller's request.
    pa_threaded_mainloop_lock(m_loop);
    // The cancel calls onOperationState on this thread, which locks request.mutex; the wait must
    // have released it by now. The local `finished` stays false, so a late reply still counts as
    // timed out.
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_loop);
    if (!finished)
        appLog(QStringLiteral("Sound server request timed out"), "ERROR");
    // An operation also finishes when the connection breaks; `ok` is then still false.
    return finished && request.ok;
}

void PulseAudioConnection::withContext(const std::function<void(pa_context*)>& action) {
    // Connects before locking, since ensureConnected has to wait with the loop unlocked.
    const bool connected = ensureConnected();
    pa_threaded_mainloop_lock(m_loop);
    action(connected ? m_context : nullptr);
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseAudioConnection::withLoopLocked(const std::function<void()>& action) {
    pa_threaded_mainloop_lock(m_loop);
    action();
    pa_threaded_mainloop_unlock(m_loop);
}

bool PulseAudioConnection::ensureConnected() {
    pa_threaded_mainloop_lock(m_loop);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }
    dropContextLocked();
    {
        std::lock_guard lock(m_stateMutex);
        // A true left from the previous connection would end the new wait at once.
        m_settled = false;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quinble");
    pa_context_set_state_callback(m_context, onContextState, this);
    // Fails when no server is running instead of starting one.
    const bool started = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    pa_threaded_mainloop_unlock(m_loop);
    return started && waitUntilSettled();
}

bool PulseAudioConnection::waitUntilSettled() {
    {
        std::unique_lock lock(m_stateMutex);
        m_stateChanged.wait_for(lock, kConnectTimeout, [this] { return m_settled; });
    }
    pa_threaded_mainloop_lock(m_loop);
    // The state itself decides, not the wait's result: a context still connecting after the
    // timeout is dropped like a failed one.
    const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (ready) {
        // Subscriptions belong to a context, so each new one subscribes again, and only once it is
        // ready. Its reply is not awaited; the unref gives up just our reference.
        pa_context_set_subscribe_callback(m_context, onEvent, this);
        if (pa_operation* operation =
                pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(operation);
    } else {
        dropContextLocked();
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

void PulseAudioConnection::dropContextLocked() {
    if (!m_context)
        return;
    // Callbacks are cleared first, because disconnecting changes the state and would call
    // onContextState.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseAudioConnection::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseAudioConnection*>(userdata);
    if (!isSettled(pa_context_get_state(context)))
        return;
    std::lock_guard lock(self->m_stateMutex);
    self->m_settled = true;
    self->m_stateChanged.notify_all();
}

bool PulseAudioConnection::waitForChangeAfter(const Request& request, quint32 sinkInput) {
    // If the reply came after event 7, eventsBefore is 7 and only event 8 or later of this sink
    // input ends the wait. A removed or unknown input counts as 0, so the wait runs out and
    // returns false.
    std::unique_lock lock(m_eventMutex);
    return m_eventArrived.wait_for(lock, kRequestTimeout,
                                   [&] { return m_lastChange.value(sinkInput) > request.eventsBefore; });
}

void PulseAudioConnection::onOperationState(pa_operation* operation, void* userdata) {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        return;
    auto* request = static_cast<Request*>(userdata);
    // Replies and events come in the server's order on this thread.
    {
        std::lock_guard events(request->connection->m_eventMutex);
        request->eventsBefore = request->connection->m_events;
    }
    std::lock_guard lock(request->mutex);
    // Set last and under the mutex, so the waiting thread also sees `ok` and the data the result
    // callback wrote before.
    request->finished = true;
    request->ended.notify_all();
}

void PulseAudioConnection::onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index,
                                   void* userdata) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    auto* self = static_cast<PulseAudioConnection*>(userdata);
    {
        std::lock_guard lock(self->m_eventMutex);
        ++self->m_events;
        // Removal forgets the input, which keeps the table to those that still exist.
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
            self->m_lastChange.remove(index);
        else
            self->m_lastChange.insert(index, self->m_events);
    }
    self->m_eventArrived.notify_all();
    // The connection outlives its loop's thread, and a queued call to a deleted object is dropped.
    QMetaObject::invokeMethod(
        self, [self] { emit self->sinkInputsChanged(); }, Qt::QueuedConnection);
}
