#include "ml/kernels/ThreadPool.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>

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

namespace {

// How long a thread keeps looking for the next job (or the caller for the last piece) before it
// sleeps: decoding sets one product after another a few microseconds apart, and a sleeping thread
// takes a system call to wake and as long again to run.
constexpr auto kSpin = std::chrono::microseconds(100);

// Calls `ready` until it holds or kSpin has passed; answers whether it held.
template <typename Ready> bool spinUntil(const Ready& ready) {
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= end)
            return ready();
    }
}

} // namespace

void ThreadPool::run() {
    std::uint64_t seen = 0;
    for (;;) {
        spinUntil([&] { return m_generation.load(std::memory_order_acquire) != seen; });
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            if (!m_stopping && m_generation.load() == seen) {
                ++m_sleeping;
                m_wake.wait(lock, [&] { return m_stopping || m_generation.load() != seen; });
                --m_sleeping;
            }
            if (m_stopping)
                return;
            seen = m_generation.load();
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
    int sleeping = 0;
    {
        std::lock_guard lock(m_mutex);
        m_job = job;
        m_generation.fetch_add(1, std::memory_order_release);
        sleeping = m_sleeping;
    }
    // Threads still looking take the job by themselves; of the sleeping ones no more are woken than
    // there are pieces besides the caller's, as each wake-up costs a system call.
    const std::int64_t helpers = std::min<std::int64_t>(sleeping, (count - 1) / piece);
    for (std::int64_t i = 0; i < helpers; ++i)
        m_wake.notify_one();
    runPieces(*job);
    if (!spinUntil([&] { return job->done.load(std::memory_order_acquire) == count; })) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return job->done.load() == count; });
    }
    std::lock_guard lock(m_mutex);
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
