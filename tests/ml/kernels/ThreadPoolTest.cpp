#include "ml/kernels/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
