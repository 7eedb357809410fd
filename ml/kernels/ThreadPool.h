#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that split one range of work at a time among themselves and the
// caller. Made by an engine when it loads and ended with it, so no thread lingers while idle.
class ThreadPool {
public:
    // `threads` counts the caller: 1 runs everything on the calling thread.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return int(m_workers.size()) + 1; }

    // The cores this process may run on (its affinity, not the machine's count), at most `limit`:
    // more threads than cores leave a piece of every product waiting for a core.
    static int usableCores(int limit);

    // Calls `work(begin, end)` on disjoint pieces covering [0, count), at most one piece per thread,
    // each a multiple of `grain` long but for the last; returns when all are done. One call at a time.
    void parallelFor(std::int64_t count, std::int64_t grain,
                     const std::function<void(std::int64_t begin, std::int64_t end)>& work);

private:
    void run(int index);
    void piece(int index);

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(std::int64_t, std::int64_t)>* m_work = nullptr;
    std::int64_t m_count = 0;
    std::int64_t m_chunk = 0;
    std::uint64_t m_generation = 0;
    int m_pending = 0;
    bool m_stopping = false;
};
