#include "platform/media/MediaWorker.h"

namespace {

// Two jobs at once: batches of one owner may overlap, and each encoder runs threads of its own.
constexpr int kThreads = 2;

} // namespace

MediaWorker::MediaWorker(MediaEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine) {
    m_pool.setMaxThreadCount(kThreads);
}

MediaWorker::~MediaWorker() {
    m_cancelled = true;
    m_pool.waitForDone();
    // What the jobs posted back is dropped with this object.
}

void MediaWorker::run(std::function<std::function<void()>()> work) {
    m_pool.start(
        [this, work = std::move(work)] { QMetaObject::invokeMethod(this, work(), Qt::QueuedConnection); });
}
