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

// Connections of the SQLite backend that can be made to stop answering,
// as those of a database that restarted.
struct Dying {
    std::atomic<int> opened{0};
    std::atomic<int> deadBelow{0};  // connections opened before this many no longer answer
};
class DyingConnection final : public zorsrv::Connection {
public:
    DyingConnection(std::unique_ptr<zorsrv::Connection> c, std::shared_ptr<Dying> d, int index)
        : c_(std::move(c)), d_(std::move(d)), index_(index) {}
    std::unique_ptr<zorsrv::Statement> prepare(const std::string& sql, bool client) override { return c_->prepare(sql, client); }
    void exec(const std::string& sql) override { c_->exec(sql); }
    void begin() override { c_->begin(); }
    void commit() override { c_->commit(); }
    void rollback() override { c_->rollback(); }
    void savepoint(const std::string& n) override { c_->savepoint(n); }
    void rollbackTo(const std::string& n) override { c_->rollbackTo(n); }
    void release(const std::string& n) override { c_->release(n); }
    std::string lastError() const override { return c_->lastError(); }
    std::vector<zorsrv::TableColumn> tableColumns(const std::string& t) override { return c_->tableColumns(t); }
    bool alive() override { return index_ >= d_->deadBelow.load(); }

private:
    std::unique_ptr<zorsrv::Connection> c_;
    std::shared_ptr<Dying> d_;
    int index_;
};
class DyingBackend final : public zorsrv::Backend {
public:
    DyingBackend(zorsrv::Backend& b, std::shared_ptr<Dying> d) : b_(b), d_(std::move(d)) {}
    std::unique_ptr<zorsrv::Connection> connect() override {
        const int index = d_->opened++;
        return std::make_unique<DyingConnection>(b_.connect(), d_, index);
    }
    std::string engineCode() const override { return b_.engineCode(); }
    std::string databaseName() const override { return b_.databaseName(); }
    std::string placeholder(int i) const override { return b_.placeholder(i); }
    void runScript(const std::string& text) override { b_.runScript(text); }

private:
    zorsrv::Backend& b_;
    std::shared_ptr<Dying> d_;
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

// Idle connections that stopped answering (the database restarted) are
// closed, never handed out: to a call that found a place at once and to one
// that waited for it.
TEST_F(PoolTest, IdleConnectionsThatNoLongerAnswerAreReplaced) {
    auto dying = std::make_shared<Dying>();
    DyingBackend backend(*backend_, dying);
    zorsrv::ConnectionPool pool(backend, 2);
    {
        auto a = pool.acquire();
        auto b = pool.acquire();
    }
    ASSERT_EQ(pool.idleCount(), 2u);
    ASSERT_EQ(dying->opened.load(), 2);
    dying->deadBelow = 2;
    std::optional<zorsrv::ConnectionPool::Lease> first(pool.acquire());
    // Both idle ones were found dead and closed; this one is new.
    EXPECT_EQ(dying->opened.load(), 3);
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_TRUE((*first)->prepare("SELECT 1", false)->step());
    std::optional<zorsrv::ConnectionPool::Lease> second(pool.acquire());
    EXPECT_EQ(dying->opened.load(), 4);
    {
        std::thread waiter([&] {
            auto lease = pool.acquire();  // waits for a place; is handed one that answers
            EXPECT_TRUE(lease->prepare("SELECT 1", false)->step());
        });
        ASSERT_TRUE(waitersReach(pool, 1));
        dying->deadBelow = 4;  // both open connections die while in use
        first.reset();
        waiter.join();
    }
    EXPECT_EQ(dying->opened.load(), 5);
    second.reset();
    EXPECT_EQ(pool.waiting(), 0u);
}

}  // namespace
