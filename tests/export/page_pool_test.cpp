// The ordered pool on its own: results in job order whatever order the
// workers finish in, never more jobs ahead of the taker than the window,
// a job's exception at its own place, and an early end that leaves no job
// running.
#include "export/page_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kavo::orvend {
namespace {

using namespace std::chrono_literals;

TEST(OrderedPool, ResultsComeInJobOrderWithinTheWindow)
{
    struct Case {
        int workers, window, count;
    } cases[] = {{0, 4, 9}, {1, 1, 9}, {4, 2, 30}, {4, 6, 30}, {8, 16, 5}, {3, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, window " << c.window);
        std::atomic<int> taken{0}, ahead{0}, mostAhead{0}, running{0}, mostRunning{0};
        OrderedPool<int> pool(c.workers, c.window);
        pool.start(c.count, [&](int i) {
                // Jobs ahead of the taker: this one and those before it not yet asked for.
                const int a = i + 1 - taken.load();
                for (int m = mostAhead.load(); a > m && !mostAhead.compare_exchange_weak(m, a);) {}
                const int r = ++running;
                for (int m = mostRunning.load(); r > m && !mostRunning.compare_exchange_weak(m, r);) {}
                // Early jobs take longest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds(200 * ((c.count - i) % 7)));
                --running;
                return i * i;
            });
        EXPECT_EQ(pool.workers(), std::min(c.workers, c.window));
        for (int i = 0; i < c.count; ++i) {
            ASSERT_TRUE(pool.hasNext());
            ++taken;  // counted as it is asked for: the pool cannot have freed the place before
            EXPECT_EQ(pool.take(), i * i);
        }
        EXPECT_FALSE(pool.hasNext());
        EXPECT_THROW(pool.take(), std::out_of_range);
        EXPECT_LE(mostAhead.load(), c.window);
        EXPECT_LE(mostRunning.load(), std::max(c.workers, 1));
    }
}

TEST(OrderedPool, AJobsExceptionIsThrownAtItsPlace)
{
    for (int workers : {0, 3}) {
        OrderedPool<int> pool(workers, 4);
        pool.start(10, [](int i) {
            if (i == 4) throw std::runtime_error("page 5");
            return i;
        });
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.take(), i);
        EXPECT_THROW(pool.take(), std::runtime_error);
        EXPECT_EQ(pool.take(), 5);  // the jobs after it still come, in order
    }
}

TEST(OrderedPool, WaitingTakerRunsIdle)
{
    OrderedPool<int> pool(1, 1);
    pool.start(1, [](int) {
        std::this_thread::sleep_for(60ms);
        return 7;
    });
    int idles = 0;
    EXPECT_EQ(pool.take([&] { ++idles; }, 5ms), 7);
    EXPECT_GT(idles, 0);
}

// A sequence left early (a failed page, the window closing) starts no job
// beyond its window and has finished every job once cancelled; the same
// threads then serve the next sequence.
TEST(OrderedPool, CancelledSequenceStopsAndTheNextOneRuns)
{
    std::atomic<int> started{0}, finished{0};
    OrderedPool<int> pool(4, 6);
    pool.start(100, [&](int i) {
        ++started;
        std::this_thread::sleep_for(2ms);
        ++finished;
        return i;
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.take(), i);
    pool.cancel();
    EXPECT_LE(started.load(), 3 + 6);
    EXPECT_EQ(finished.load(), started.load());
    EXPECT_FALSE(pool.hasNext());
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(started.load(), finished.load());

    pool.start(5, [](int i) { return -i; });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pool.take(), -i);
    // A sequence not taken to its end is cancelled by the next start and by the end of the pool.
    pool.start(50, [&](int i) {
        std::this_thread::sleep_for(1ms);
        return i;
    });
    EXPECT_EQ(pool.take(), 0);
    pool.start(2, [](int i) { return i + 10; });
    EXPECT_EQ(pool.take(), 10);
    EXPECT_EQ(pool.take(), 11);
    pool.start(50, [](int i) { return i; });
}

}  // namespace
}  // namespace kavo::orvend
