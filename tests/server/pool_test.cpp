// The pool of database connections: at most its limit in use at once, the
// calls beyond it served in the order they came, each with a connection that
// answers.
#include "connection_pool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A SQLite database of its own for the pool's connections.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("zor-pool-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        backend_ = zorsrv::openSqlite((dir_ / "pool.db").string(), 0);
    }
    void TearDown() override {
        backend_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Waits until `n` calls wait in the pool; false after the time-out.
    static bool waitersReach(zorsrv::ConnectionPool& pool, std::size_t n) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (pool.waiting() < n)
            if (Clock::now() > until) return false;
            else
                std::this_thread::yield();
        return true;
    }

    std::filesystem::path dir_;
    std::unique_ptr<zorsrv::Backend> backend_;
};

TEST_F(PoolTest, CallsBeyondTheLimitAreServedInTheOrderTheyCame) {
    zorsrv::ConnectionPool pool(*backend_, 1);
    std::optional<zorsrv::ConnectionPool::Lease> held(pool.acquire());
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> calls;
    constexpr int kCalls = 8;
    for (int i = 0; i < kCalls; ++i) {
        calls.emplace_back([&, i] {
            auto lease = pool.acquire();
            // Each connection handed on answers a statement of the server's own.
            auto st = lease->prepare("SELECT 1", false);
            const bool row = st->step();
            std::lock_guard lock(m);
            order.push_back(row ? i : -1);
        });
        ASSERT_TRUE(waitersReach(pool, std::size_t(i) + 1)) << "call " << i << " never waited";
    }
    held.reset();  // the place passes on, one call after the other, to the oldest waiter
    for (auto& t : calls) t.join();
    std::vector<int> expected;
    for (int i = 0; i < kCalls; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(pool.waiting(), 0u);
    EXPECT_EQ(pool.idleCount(), 1u);
}

TEST_F(PoolTest, NoMoreConnectionsThanTheLimitAreInUseAtOnce) {
    constexpr int kLimit = 3, kCalls = 24;
    zorsrv::ConnectionPool pool(*backend_, kLimit);
    std::atomic<int> inUse{0}, most{0};
    std::vector<std::thread> calls;
    for (int i = 0; i < kCalls; ++i)
        calls.emplace_back([&] {
            for (int k = 0; k < 20; ++k) {
                auto lease = pool.acquire();
                const int now = ++inUse;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
                auto st = lease->prepare("SELECT 1", false);
                EXPECT_TRUE(st->step());
                --inUse;
            }
        });
    for (auto& t : calls) t.join();
    EXPECT_LE(most.load(), kLimit);
    EXPECT_EQ(pool.waiting(), 0u);
    EXPECT_LE(pool.idleCount(), std::size_t(kLimit));
}

}  // namespace
