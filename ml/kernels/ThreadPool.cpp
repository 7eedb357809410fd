#include "ml/kernels/ThreadPool.h"

#include <fcntl.h>
#include <immintrin.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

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

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
        std::shared_ptr<Task> task;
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
            task = m_job;
        }
        if (task)
            task->help();
    }
}

void ThreadPool::share(const std::shared_ptr<Task>& task, std::int64_t wake) {
    int sleeping = 0;
    {
        std::lock_guard lock(m_mutex);
        m_job = task;
        m_generation.fetch_add(1, std::memory_order_release);
        sleeping = m_sleeping;
    }
    // Threads still looking take the task by themselves; each wake-up costs a system call.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(sleeping, wake); ++i)
        m_wake.notify_one();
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
    job->pool = this;
    job->work = &work;
    job->count = count;
    job->piece = piece;
    // No more threads than there are pieces besides the caller's.
    share(job, (count - 1) / piece);
    runPieces(*job);
    if (!spinUntil([&] { return job->done.load(std::memory_order_acquire) == count; })) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return job->done.load() == count; });
    }
    std::lock_guard lock(m_mutex);
    m_job.reset();
}

// Each piece is taken once from `next`, stamped with the time it was taken, and published by the
// first thread to move it from open to committing.
struct ThreadPool::PieceJob : Task {
    enum State : int { Open, Committing, Done };

    Compute compute;
    Commit commit;
    std::int64_t count = 0;
    std::unique_ptr<std::atomic<std::int64_t>[]> taken; // steady-clock ns; 0: not yet
    std::unique_ptr<std::atomic<int>[]> state;
    std::atomic<std::int64_t> next = 0;
    std::atomic<std::int64_t> done = 0;
    std::atomic<int> seats = 0; // for the pool's threads

    // Works piece i into `scratch` and publishes it unless another thread has.
    void work(std::int64_t i, std::vector<float>& scratch) {
        compute(i, scratch);
        int open = Open;
        if (!state[i].compare_exchange_strong(open, Committing))
            return;
        commit(i, scratch);
        state[i].store(Done, std::memory_order_release);
        done.fetch_add(1, std::memory_order_release);
    }

    // Takes open pieces until none is left; answers how many and in how long.
    std::pair<std::int64_t, std::int64_t> takeAll() {
        std::vector<float> scratch;
        std::int64_t pieces = 0;
        const std::int64_t start = steadyNanoseconds();
        for (std::int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            taken[i].store(steadyNanoseconds(), std::memory_order_relaxed);
            work(i, scratch);
            ++pieces;
        }
        return {pieces, steadyNanoseconds() - start};
    }

    void help() override {
        if (seats.fetch_sub(1) > 0)
            takeAll();
    }
};

void ThreadPool::parallelPieces(std::int64_t count, int helpers, Compute compute, Commit commit) {
    if (count <= 0)
        return;
    auto job = std::make_shared<PieceJob>();
    job->compute = std::move(compute);
    job->commit = std::move(commit);
    job->count = count;
    job->taken = std::make_unique<std::atomic<std::int64_t>[]>(std::size_t(count));
    job->state = std::make_unique<std::atomic<int>[]>(std::size_t(count));
    job->seats = std::min<std::int64_t>(helpers, count - 1);
    if (job->seats > 0 && !m_workers.empty())
        share(job, job->seats);
    const auto [pieces, spent] = job->takeAll();
    // Patience: twice the caller's own time for a piece, or a millisecond if it took none.
    const std::int64_t patience = pieces > 0 ? std::max<std::int64_t>(20000, 2 * spent / pieces) : 1000000;
    std::vector<float> scratch;
    while (job->done.load(std::memory_order_acquire) < count) {
        bool worked = false;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t taken = job->taken[i].load(std::memory_order_relaxed);
            if (job->state[i].load(std::memory_order_acquire) == PieceJob::Open && taken != 0 &&
                steadyNanoseconds() - taken > patience) {
                job->work(i, scratch);
                worked = true;
            }
        }
        if (!worked)
            _mm_pause();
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

namespace {

// The system's runnable threads now: "running/total" in /proc/loadavg's fourth field; 0 if unknown.
int runnableThreads() {
    const int file = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[128] = {};
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0)
        return 0;
    const char* field = text;
    for (int i = 0; i < 3 && field; ++i) {
        field = std::strchr(field, ' ');
        field = field ? field + 1 : nullptr;
    }
    return field ? std::atoi(field) : 0;
}

} // namespace

int ThreadPool::freeCores() {
    const std::int64_t now = steadyNanoseconds();
    if (now - m_freeCoresReadAt < 20'000'000)
        return m_freeCores;
    int awake = 0;
    {
        std::lock_guard lock(m_mutex);
        awake = threads() - m_sleeping;
    }
    const int others = std::max(0, runnableThreads() - awake);
    m_freeCores = std::clamp(threads() - others, 1, threads());
    m_freeCoresReadAt = now;
    return m_freeCores;
}

int ThreadPool::usableCores(int limit) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0
                          ? CPU_COUNT(&set)
                          : int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, limit);
}
