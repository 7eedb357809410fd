#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The recogniser's own thread: runs jobs one at a time in the order posted. It starts with the first
// job, so an unused recogniser costs no thread. stop() drops what is still queued, tells the running
// job through stopping() and joins the thread.
class RecognitionThread {
public:
    RecognitionThread() = default;
    ~RecognitionThread();
    RecognitionThread(const RecognitionThread&) = delete;
    RecognitionThread& operator=(const RecognitionThread&) = delete;

    // False, and the job dropped, once stopped.
    bool post(std::function<void()> job);
    void stop();
    // Long jobs look at this between steps.
    bool stopping() const { return m_stopping.load(); }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
