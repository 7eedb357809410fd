/*
 * Collects libvips' warning and message log lines into one process-wide record, which a mutex
 * guards because lines can arrive from several threads, until a take swaps in an empty one.
 */
#include "platform/media/engine/VipsWarnings.h"

#include <glib.h>

#include <mutex>
#include <utility>

namespace {

std::mutex gatheredMutex;
VipsWarnings gathered;

void keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    std::lock_guard lock(gatheredMutex);
    // Three lines since the last take leave count 3 and the first line's text.
    if (gathered.count++ == 0)
        gathered.first = QString::fromUtf8(message).simplified();
}

} // namespace

void VipsWarnings::gather() {
    g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), keep, nullptr);
}

VipsWarnings VipsWarnings::take() {
    std::lock_guard lock(gatheredMutex);
    return std::exchange(gathered, VipsWarnings{});
}
