#pragma once
// The pool of database connections the calls take their connection from.
#include "backend.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zorsrv {

// Pool of database connections, one per call in progress, at most `limit` at
// once: calls beyond it wait for a connection to come back, so many HTTP
// connections (one worker thread each) do not mean as many database ones.
class ConnectionPool {
public:
    explicit ConnectionPool(Backend& b, int limit = 32) : backend_(b), limit_(limit < 1 ? 1 : limit) {}
    class Lease {
    public:
        Lease(ConnectionPool* p, std::unique_ptr<Connection> c) : pool_(p), conn_(std::move(c)) {}
        Lease(Lease&& o) noexcept : pool_(std::exchange(o.pool_, nullptr)), conn_(std::move(o.conn_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() { return *conn_; }
        Connection* operator->() { return conn_.get(); }
        // The connection broke during this call: it is not given back.
        void discard() { conn_.reset(); }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> conn_;
    };
    // An idle connection that still answers, else a new one. Connections
    // found broken (the database restarted) are closed, never handed out.
    Lease acquire();
    std::size_t idleCount();
    // Calls waiting for a connection now.
    std::size_t waiting();

private:
    void giveBack(std::unique_ptr<Connection> c);

    Backend& backend_;
    const int limit_;
    int inUse_ = 0;
    std::mutex mutex_;
    // Calls waiting for a connection, served in arrival order: a connection
    // given back passes straight to the oldest waiter, which is released
    // with its place (and the connection, when there is one) in hand.
    // It sleeps on a condition of its own, which never spins: a spinning
    // wait would take the processor from the calls that run meanwhile.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable wake;
        bool granted = false;
        std::unique_ptr<Connection> connection;
    };
    std::deque<std::shared_ptr<Waiter>> waiters_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace zorsrv
