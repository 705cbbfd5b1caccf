// The pool of database connections: at most `limit` in use, waiters served
// in arrival order, broken connections closed instead of handed out.
#include "connection_pool.h"

namespace zorsrv {

ConnectionPool::Lease::~Lease() {
    if (pool_) pool_->giveBack(std::move(conn_));
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> c) {
    // Kept as it is: the next call checks it (acquire) before it uses it, so
    // the place passes on without a look at its sockets first.
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            if (c && idle_.size() < std::size_t(limit_)) idle_.push_back(std::move(c));
            --inUse_;
            return;
        }
        // The place passes to the oldest waiter (inUse_ unchanged), with
        // this connection, or an idle one when this one broke.
        next = std::move(waiters_.front());
        waiters_.pop_front();
        if (!c && !idle_.empty()) {
            c = std::move(idle_.back());
            idle_.pop_back();
        }
        next->connection = std::move(c);
    }
    // Woken after the lock is released; the waiter finds its place and
    // connection in its Waiter and never waits for the pool's lock again.
    // `next` keeps its Waiter alive until then.
    {
        std::lock_guard woken(next->mutex);
        next->granted = true;
    }
    next->wake.notify_one();
}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_ptr<Connection> c;
    std::shared_ptr<Waiter> me;
    {
        std::lock_guard lock(mutex_);
        if (inUse_ < limit_ && waiters_.empty()) {
            ++inUse_;
            if (!idle_.empty()) {
                c = std::move(idle_.back());
                idle_.pop_back();
            }
        } else {
            me = std::make_shared<Waiter>();
            waiters_.push_back(me);
        }
    }
    if (me) {
        std::unique_lock mine(me->mutex);
        me->wake.wait(mine, [&] { return me->granted; });
        c = std::move(me->connection);
    }
    // The call holds a place: an idle connection that still answers, else a
    // new one. Each is checked (a look at its sockets) outside the lock.
    for (;;) {
        if (!c) {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) break;
            c = std::move(idle_.back());
            idle_.pop_back();
        }
        if (c->alive()) return Lease(this, std::move(c));
        // The database closed it (restart): every older idle one is suspect
        // too, and each is checked the same way as it comes up.
        c.reset();
    }
    try {
        return Lease(this, backend_.connect());
    } catch (...) {
        giveBack(nullptr);
        throw;
    }
}

std::size_t ConnectionPool::waiting() {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

std::size_t ConnectionPool::idleCount() {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace zorsrv
