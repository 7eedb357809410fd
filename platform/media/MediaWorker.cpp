/*
 * Runs a job on the pool and posts the function it returns to this object's thread; destruction
 * cancels and drains the pool first.
 */
#include "platform/media/MediaWorker.h"

#include <QThread>

#include <algorithm>

MediaWorker::MediaWorker(MediaEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine) {
    m_pool.setMaxThreadCount(jobsAtOnce());
}

int MediaWorker::jobsAtOnce() {
    // Eight ideal threads give 12 jobs; one gives 1, raised to 2.
    return std::max(2, QThread::idealThreadCount() * 3 / 2);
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
