#include "ml/kernels/ThreadPool.h"

#include <sched.h>

#include <algorithm>

ThreadPool::ThreadPool(int threads) {
    for (int i = 1; i < std::max(1, threads); ++i)
        m_workers.emplace_back([this, i] { run(i); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::piece(int index) {
    const std::int64_t begin = std::min(m_count, std::int64_t(index) * m_chunk);
    const std::int64_t end = std::min(m_count, begin + m_chunk);
    if (begin < end)
        (*m_work)(begin, end);
}

void ThreadPool::run(int index) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping)
                return;
            seen = m_generation;
        }
        piece(index);
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0)
            m_done.notify_one();
    }
}

void ThreadPool::parallelFor(std::int64_t count, std::int64_t grain,
                             const std::function<void(std::int64_t, std::int64_t)>& work) {
    if (count <= 0)
        return;
    grain = std::max<std::int64_t>(1, grain);
    const std::int64_t grains = (count + grain - 1) / grain;
    if (m_workers.empty() || grains == 1) {
        work(0, count);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_count = count;
        m_chunk = (grains + threads() - 1) / threads() * grain;
        m_pending = int(m_workers.size());
        ++m_generation;
    }
    m_wake.notify_all();
    piece(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_pending == 0; });
    m_work = nullptr;
}

int ThreadPool::usableCores(int limit) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0
                          ? CPU_COUNT(&set)
                          : int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, limit);
}
