/*
 * Runs posted jobs in order on one thread, which sleeps until a job or the closing wakes it and
 * ends once the queue is closed and empty.
 */
#include "tools/smart-notes/SerialQueue.h"

#include <pthread.h>

// m_thread is the last member, so the mutex, queue and flag exist before run() touches them.
SerialQueue::SerialQueue()
    : m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    drainAndJoin();
}

void SerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::drainAndJoin() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::run() {
    pthread_setname_np(pthread_self(), "notes.io");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closed || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run with the lock released, so post() need not wait for a running job.
        job();
    }
}
