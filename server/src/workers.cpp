#include "workers.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace zorsrv {

WorkerPool::WorkerPool(int minimum, int maximum, std::chrono::milliseconds idleEnd)
    : minimum_(std::max(1, minimum)), maximum_(std::max(std::max(1, minimum), maximum)), idleEnd_(idleEnd) {}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    if (stop_) return false;
    jobs_.push_back(std::move(fn));
    // Every idle worker takes one queued task; a task left over gets a new one.
    if (int(jobs_.size()) > idle_ && threads_ < maximum_) {
        try {
            std::thread(&WorkerPool::work, this).detach();
            ++threads_;
        } catch (const std::system_error&) {
            // No more threads now: the task waits for a worker (there is at
            // least one unless none could ever start).
            if (threads_ == 0) {
                jobs_.pop_back();
                throw;
            }
        }
    }
    lock.unlock();
    wake_.notify_one();
    return true;
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = wake_.wait_for(lock, idleEnd_, [&] { return stop_ || !jobs_.empty(); });
        --idle_;
        if (!jobs_.empty()) {
            auto fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                fn();
            } catch (...) {
                // A task's failure is its own; the worker goes on.
            }
            lock.lock();
            continue;
        }
        if (stop_) break;
        if (!woken && threads_ > minimum_) break;  // surplus, idle too long
    }
    if (--threads_ == 0) ended_.notify_all();
}

void WorkerPool::shutdown() {
    std::unique_lock lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    ended_.wait(lock, [&] { return threads_ == 0; });
}

int WorkerPool::threads() {
    std::lock_guard lock(mutex_);
    return threads_;
}

int WorkerPool::idle() {
    std::lock_guard lock(mutex_);
    return idle_;
}

}  // namespace zorsrv
