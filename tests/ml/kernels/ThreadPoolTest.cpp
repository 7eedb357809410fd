#include "ml/kernels/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>

namespace {

// Every index is covered once, in pieces that start on a grain, across repeated calls.
TEST(ThreadPool, CoversTheRangeOnceInGrainedPieces) {
    struct Case {
        int threads;
        std::int64_t count, grain;
    };
    const Case cases[] = {{1, 1000, 8}, {4, 1000, 8}, {4, 7, 8},      {3, 1, 1},
                          {4, 0, 4},    {8, 33, 1},   {2, 262144, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count) + " by " +
                     std::to_string(c.grain));
        ThreadPool pool(c.threads);
        EXPECT_EQ(pool.threads(), c.threads);
        for (int round = 0; round < 3; ++round) {
            std::vector<std::atomic<int>> visits(std::size_t(c.count));
            std::mutex mutex;
            std::set<std::thread::id> ids;
            int pieces = 0;
            pool.parallelFor(c.count, c.grain, [&](std::int64_t begin, std::int64_t end) {
                EXPECT_EQ(begin % c.grain, 0);
                EXPECT_LT(begin, end);
                for (std::int64_t i = begin; i < end; ++i)
                    ++visits[std::size_t(i)];
                std::lock_guard lock(mutex);
                ids.insert(std::this_thread::get_id());
                ++pieces;
            });
            for (std::int64_t i = 0; i < c.count; ++i)
                ASSERT_EQ(visits[std::size_t(i)], 1) << "index " << i;
            EXPECT_LE(pieces, c.threads);
            EXPECT_LE(ids.size(), std::size_t(c.threads));
        }
    }
}

// Pieces whose helpers the system holds back (here: they block until the call has returned) are
// worked again by the caller, so the call returns; each piece is published once, with its own
// result, and a held-back thread that finishes later publishes nothing.
TEST(ThreadPool, PiecesHeldBackAreWorkedAgainByTheCaller) {
    constexpr std::int64_t kCount = 24;
    auto pool = std::make_unique<ThreadPool>(4);
    auto held = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = held->get_future().share();
    std::vector<std::atomic<int>> published(kCount);
    std::vector<float> results(kCount, -1.0f);
    auto heldBack = std::make_shared<std::atomic<int>>(0);
    auto call = std::async(std::launch::async, [&] {
        const std::thread::id self = std::this_thread::get_id();
        pool->parallelPieces(
            kCount, 3,
            [released, self, heldBack](std::int64_t piece, std::vector<float>& scratch) {
                // The caller is slow enough for the helpers to wake and take pieces.
                if (std::this_thread::get_id() == self) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } else {
                    ++*heldBack;
                    released.wait();
                }
                scratch.assign(1, float(piece));
            },
            [&](std::int64_t piece, const std::vector<float>& scratch) {
                ++published[std::size_t(piece)];
                results[std::size_t(piece)] = scratch.at(0);
            });
    });
    const bool returned = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    held->set_value();
    ASSERT_TRUE(returned) << "the call waited for the threads held back";
    EXPECT_GT(*heldBack, 0) << "no helper took a piece: nothing was worked again";
    pool.reset(); // joins the threads, which have finished their pieces by now
    for (std::int64_t piece = 0; piece < kCount; ++piece) {
        EXPECT_EQ(published[std::size_t(piece)], 1) << "piece " << piece;
        EXPECT_EQ(results[std::size_t(piece)], float(piece)) << "piece " << piece;
    }
}

} // namespace
