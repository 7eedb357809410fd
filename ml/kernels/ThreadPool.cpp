#include "ml/kernels/ThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

ThreadPool::ThreadPool(int threads) {
    for (int i = 1; i < std::max(1, threads); ++i)
        m_workers.emplace_back([this] { run(); });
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

void ThreadPool::run() {
    std::uint64_t seen = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping)
                return;
            seen = m_generation;
            job = m_job;
        }
        if (job)
            runPieces(*job);
    }
}

void ThreadPool::runPieces(Job& job) {
    for (std::int64_t begin = job.next.fetch_add(job.piece); begin < job.count;
         begin = job.next.fetch_add(job.piece)) {
        const std::int64_t end = std::min(job.count, begin + job.piece);
        (*job.work)(begin, end);
        if (job.done.fetch_add(end - begin) + (end - begin) == job.count) {
            std::lock_guard lock(m_mutex);
            m_done.notify_all();
        }
    }
}

void ThreadPool::runJob(std::int64_t count, std::int64_t piece,
                        const std::function<void(std::int64_t, std::int64_t)>& work) {
    if (m_workers.empty() || count <= piece) {
        work(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->count = count;
    job->piece = piece;
    {
        std::lock_guard lock(m_mutex);
        m_job = job;
        ++m_generation;
    }
    // No more threads than there are pieces besides the caller's: each wake-up costs a system call.
    const std::int64_t helpers = std::min<std::int64_t>(std::int64_t(m_workers.size()), (count - 1) / piece);
    for (std::int64_t i = 0; i < helpers; ++i)
        m_wake.notify_one();
    runPieces(*job);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return job->done.load() == count; });
    m_job.reset();
}

void ThreadPool::parallelFor(std::int64_t count, std::int64_t grain,
                             const std::function<void(std::int64_t, std::int64_t)>& work) {
    if (count <= 0)
        return;
    grain = std::max<std::int64_t>(1, grain);
    const std::int64_t grains = (count + grain - 1) / grain;
    runJob(count, (grains + threads() - 1) / threads() * grain, work);
}

void ThreadPool::parallelChunks(std::int64_t count, std::int64_t chunk,
                                const std::function<void(std::int64_t, std::int64_t)>& work) {
    if (count > 0)
        runJob(count, std::max<std::int64_t>(1, chunk), work);
}

int ThreadPool::usableCores(int limit) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0
                          ? CPU_COUNT(&set)
                          : int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, limit);
}
