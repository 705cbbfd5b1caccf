// The count of failed log-ins: per user and address, atomic under
// concurrency, growing locks, bounded memory without forgetting locks.
#include "login.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using zorsrv::LoginGuard;
using namespace std::chrono_literals;

namespace {

LoginGuard::Clock::time_point fakeNow;
LoginGuard::Clock::time_point fakeClock() { return fakeNow; }

struct Guard : ::testing::Test {
    void SetUp() override { fakeNow = LoginGuard::Clock::time_point{} + 1000h; }
    static bool fail(LoginGuard& g, const std::string& user, const std::string& addr) {
        if (!g.begin(user, addr)) return false;
        g.end(user, addr, false);
        return true;
    }
};

TEST_F(Guard, ALockHoldsForOneUserAndAddressAndGrowsEachTime) {
    LoginGuard g(3, 10);
    g.setClock(&fakeClock);
    // Each lock after three failures in a row, twice as long as the one before.
    for (const auto lock : {10s, 20s, 40s, 80s}) {
        SCOPED_TRACE(lock.count());
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(fail(g, "ANA", "10.0.0.1"));
        EXPECT_FALSE(g.begin("ANA", "10.0.0.1"));
        // The same user from another address, and another user from the same
        // one, are not locked by it.
        ASSERT_TRUE(g.begin("ANA", "10.0.0.2"));
        g.end("ANA", "10.0.0.2", true);
        ASSERT_TRUE(g.begin("LUIS", "10.0.0.1"));
        g.end("LUIS", "10.0.0.1", true);
        fakeNow += lock - 1s;
        EXPECT_FALSE(g.begin("ANA", "10.0.0.1"));
        fakeNow += 1s;
    }
}

TEST_F(Guard, ASuccessClearsTheFailuresButADayWithoutFailuresClearsTheGrowth) {
    LoginGuard g(2, 10);
    g.setClock(&fakeClock);
    ASSERT_TRUE(fail(g, "ANA", "a"));
    ASSERT_TRUE(g.begin("ANA", "a"));
    g.end("ANA", "a", true);
    ASSERT_TRUE(fail(g, "ANA", "a"));  // one failure after the success: not locked
    ASSERT_TRUE(g.begin("ANA", "a"));
    g.end("ANA", "a", false);  // two in a row: locked 10 s
    EXPECT_FALSE(g.begin("ANA", "a"));
    fakeNow += 10s;
    ASSERT_TRUE(fail(g, "ANA", "a"));
    ASSERT_TRUE(fail(g, "ANA", "a"));  // second lock: 20 s
    fakeNow += 19s;
    EXPECT_FALSE(g.begin("ANA", "a"));
    fakeNow += 25h;  // long after: the next lock is the first again
    ASSERT_TRUE(fail(g, "ANA", "a"));
    ASSERT_TRUE(fail(g, "ANA", "a"));
    fakeNow += 10s;
    EXPECT_TRUE(g.begin("ANA", "a"));
}

TEST_F(Guard, ConcurrentAttemptsNeverVerifyMoreThanTheLimit) {
    LoginGuard g(5, 60);
    std::atomic<int> admitted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; ++i)
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            if (g.begin("ANA", "10.0.0.9")) {
                ++admitted;
                std::this_thread::yield();  // the verification
                g.end("ANA", "10.0.0.9", false);
            }
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_LE(admitted.load(), 5);
    EXPECT_GE(admitted.load(), 1);
    EXPECT_FALSE(g.begin("ANA", "10.0.0.9"));
}

// Many right passwords of one user from one address at once (several
// clients of one machine, a proxy): none is refused for the others.
TEST_F(Guard, ConcurrentRightPasswordsAreAllAdmitted) {
    LoginGuard g(5, 60);
    std::atomic<int> admitted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; ++i)
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            if (g.begin("CARGA", "127.0.0.1")) {
                std::this_thread::yield();
                g.end("CARGA", "127.0.0.1", true);
                ++admitted;
            }
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(admitted.load(), 64);
}

TEST_F(Guard, AFloodOfNamesStaysBoundedAndKeepsTheLocksItFinds) {
    LoginGuard g(2, 600, 64);
    g.setClock(&fakeClock);
    ASSERT_TRUE(fail(g, "VICTIMA", "10.0.0.5"));
    ASSERT_TRUE(fail(g, "VICTIMA", "10.0.0.5"));  // locked
    ASSERT_TRUE(fail(g, "ANA", "10.0.0.5"));      // one failure counted
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(fail(g, "NOMBRE" + std::to_string(i), "10.6.6.6"));
    EXPECT_LE(g.size(), 64u);
    EXPECT_FALSE(g.begin("VICTIMA", "10.0.0.5"));  // the lock survived the flood
}

}  // namespace
