/*
 * A mutex-guarded job queue drained by one worker, which takes each job out under the lock but
 * runs it unlocked, so a running job may itself post another.
 */
#include "platform/speech/engine/RecognitionThread.h"

RecognitionThread::~RecognitionThread() {
    stop();
}

bool RecognitionThread::post(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return false;
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { loop(); });
    m_wake.notify_one();
    return true;
}

void RecognitionThread::stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        // Moved out under the lock but joined outside it: the worker needs the mutex to see the
        // flag and leave.
        thread = std::move(m_thread);
    }
    m_wake.notify_one();
    if (thread.joinable())
        thread.join();
}

void RecognitionThread::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
