#include "platform/media/engine/VipsJobScope.h"

#include "platform/media/engine/VipsWarnings.h"

#include <vips/vips.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr std::chrono::milliseconds kCancelPoll{100};

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int waitingAlone = 0;
    bool aloneInside = false;
    quint64 entries = 0; // every entry counts, so a job that came and went is seen
};

Gate& gate() {
    static Gate instance;
    return instance;
}

} // namespace

VipsJobScope::VipsJobScope(const std::atomic<bool>& cancelled, Company company)
    : m_alone(company == Company::alone) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    if (m_alone)
        ++g.waitingAlone;
    // A job waiting to be alone goes before new ones, so it is not kept out for a whole batch.
    const auto free = [&] { return !g.aloneInside && (m_alone ? g.inside == 0 : g.waitingAlone == 0); };
    while (!free() && !cancelled)
        g.changed.wait_for(lock, kCancelPoll);
    if (m_alone)
        --g.waitingAlone;
    if (!free()) {
        g.changed.notify_all();
        return;
    }
    m_entered = true;
    m_nobodyAtEntry = g.inside == 0;
    // What is left from before was nobody's that is still inside.
    if (m_nobodyAtEntry) {
        vips_error_clear();
        VipsWarnings::take();
    }
    ++g.inside;
    g.aloneInside = m_alone;
    m_entry = ++g.entries;
}

VipsJobScope::~VipsJobScope() {
    if (!m_entered)
        return;
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        --g.inside;
        if (m_alone)
            g.aloneInside = false;
    }
    g.changed.notify_all();
}

bool VipsJobScope::wasAlone() const {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return m_entered && m_nobodyAtEntry && g.inside == 1 && g.entries == m_entry;
}

QString VipsJobScope::takeError() {
    char* text = vips_error_buffer_copy();
    const QString error = QString::fromUtf8(text).simplified();
    g_free(text);
    return error;
}
