// The HTTP front end's workers: one per kept-alive client, growing on demand.
#include "workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using zorsrv::WorkerPool;

namespace {

// Tasks that hold their worker until released, as a kept-alive connection does.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int running = 0, done = 0, peak = 0;
    bool open = false;

    void task() {
        std::unique_lock l(m);
        peak = std::max(peak, ++running);
        cv.notify_all();
        cv.wait_for(l, 20s, [&] { return open; });
        --running;
        ++done;
        cv.notify_all();
    }
    // Waits (bounded) until `n` tasks run at once; true when they do.
    bool runningAtOnce(int n) {
        std::unique_lock l(m);
        return cv.wait_for(l, 20s, [&] { return running >= n; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    bool allDone(int n) {
        std::unique_lock l(m);
        return cv.wait_for(l, 20s, [&] { return done >= n; });
    }
};

}  // namespace

TEST(WorkerPool, GrowsPastItsMinimumSoEveryHeldTaskRuns) {
    WorkerPool pool(2, 64);
    Gate g;
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(pool.enqueue([&] { g.task(); }));
    // With a fixed pool of two, ten of them would wait for the first two to end.
    EXPECT_TRUE(g.runningAtOnce(12));
    g.release();
    EXPECT_TRUE(g.allDone(12));
    EXPECT_GE(pool.threads(), 12);
}

TEST(WorkerPool, BeyondItsMaximumTasksWaitAndRunInTurn) {
    WorkerPool pool(1, 3);
    Gate g;
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(pool.enqueue([&] { g.task(); }));
    ASSERT_TRUE(g.runningAtOnce(3));
    EXPECT_EQ(pool.threads(), 3);
    g.release();
    ASSERT_TRUE(g.allDone(7));
    EXPECT_EQ(g.peak, 3);
}

TEST(WorkerPool, SurplusWorkersEndWhenIdleAndShutdownRunsWhatIsQueued) {
    WorkerPool pool(1, 8, 20ms);
    Gate g;
    for (int i = 0; i < 5; ++i) pool.enqueue([&] { g.task(); });
    ASSERT_TRUE(g.runningAtOnce(5));
    g.release();
    ASSERT_TRUE(g.allDone(5));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (pool.threads() > 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(pool.threads(), 1);

    std::atomic<int> ran{0};
    WorkerPool small(1, 1);
    for (int i = 0; i < 50; ++i) small.enqueue([&] { ++ran; });
    small.shutdown();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_FALSE(small.enqueue([&] { ++ran; }));
    EXPECT_EQ(small.threads(), 0);
}

TEST(WorkerPool, AFailingTaskLeavesItsWorkerServing) {
    WorkerPool pool(1, 1);
    std::atomic<int> ran{0};
    pool.enqueue([] { throw std::runtime_error("falla"); });
    for (int i = 0; i < 3; ++i) pool.enqueue([&] { ++ran; });
    pool.shutdown();
    EXPECT_EQ(ran.load(), 3);
}
