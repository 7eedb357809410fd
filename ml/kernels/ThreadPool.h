#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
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

    // Calls `work(begin, end)` on pieces of `chunk` (the last shorter) covering [0, count), each
    // thread taking the next piece as it comes free, so that a thread the system holds back delays
    // the others by one piece at most. One call at a time.
    void parallelChunks(std::int64_t count, std::int64_t chunk,
                        const std::function<void(std::int64_t begin, std::int64_t end)>& work);

    // The cores this process may run on (its affinity, not the machine's count), at most `limit`:
    // more threads than cores leave a piece of every product waiting for a core.
    static int usableCores(int limit);

    // How many of the pool's threads could run now without waiting: its count less the system's
    // runnable threads that are not its own (the run queue as the kernel counts it, read at most every
    // 20 ms), at least 1. Called by the pool's caller only.
    int freeCores();

    // Calls `work(begin, end)` on disjoint pieces covering [0, count), at most one piece per thread,
    // each a multiple of `grain` long but for the last; returns when all are done. One call at a time.
    void parallelFor(std::int64_t count, std::int64_t grain,
                     const std::function<void(std::int64_t begin, std::int64_t end)>& work);

    // For pieces [0, count) that may be worked twice, by the caller and at most `helpers` of the
    // pool's threads: `compute(piece, scratch)` works one into the thread's own `scratch`, and
    // `commit(piece, scratch)` publishes it, once a piece, all before the call returns. A piece another
    // thread has held for more than twice the caller's own time for one is computed again by the caller, so
    // that a thread the system holds back on a busy machine holds up nobody. Such a thread may still be in
    // `compute` after the call returns: it must use only what it owns (shared state by shared_ptr), never the
    // caller's stack or output.
    using Compute = std::function<void(std::int64_t piece, std::vector<float>& scratch)>;
    using Commit = std::function<void(std::int64_t piece, const std::vector<float>& scratch)>;
    void parallelPieces(std::int64_t count, int helpers, Compute compute, Commit commit);

private:
    // Work the threads join as they come free; it stays sound for a thread that joins late.
    struct Task {
        virtual ~Task() = default;
        virtual void help() = 0;
    };
    // One call's range, its pieces taken in turn by whichever thread is free. The caller waits for
    // the pieces, not for the threads: a worker the system wakes late finds nothing left to take.
    struct Job : Task {
        ThreadPool* pool = nullptr;
        const std::function<void(std::int64_t, std::int64_t)>* work = nullptr;
        std::int64_t count = 0;
        std::int64_t piece = 0;
        std::atomic<std::int64_t> next = 0;
        std::atomic<std::int64_t> done = 0;
        void help() override { pool->runPieces(*this); }
    };
    struct PieceJob;

    void run();
    void runPieces(Job& job);
    void runJob(std::int64_t count, std::int64_t piece,
                const std::function<void(std::int64_t, std::int64_t)>& work);
    // Hands `task` to the threads looking for work and wakes at most `wake` sleeping ones.
    void share(const std::shared_ptr<Task>& task, std::int64_t wake);

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::shared_ptr<Task> m_job;
    std::atomic<std::uint64_t> m_generation = 0; // set under m_mutex, read by spinning threads without
    int m_sleeping = 0;                          // threads waiting on m_wake
    bool m_stopping = false;
    std::int64_t m_freeCoresReadAt = 0; // steady-clock ns
    int m_freeCores = 1;
};
