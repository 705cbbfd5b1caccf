#pragma once
// Worker threads of the HTTP front end (http_front.h): each task is one
// complete request (connections themselves are watched by one thread). This
// pool keeps `minimum` workers and grows, one thread per task that finds none
// idle, up to `maximum`; threads above the minimum end after a while without
// work. Beyond the maximum, tasks wait in order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zorsrv {

class WorkerPool {
public:
    WorkerPool(int minimum, int maximum, std::chrono::milliseconds idleEnd = std::chrono::seconds(60));
    ~WorkerPool();  // shutdown()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs fn on a worker. False once shut down (fn is not run).
    bool enqueue(std::function<void()> fn);
    // Runs what is queued, then ends every worker and waits for them.
    void shutdown();

    int threads();  // workers alive now
    int idle();     // of them, waiting for work

private:
    void work();

    const int minimum_, maximum_;
    const std::chrono::milliseconds idleEnd_;
    std::mutex mutex_;
    std::condition_variable wake_, ended_;
    std::deque<std::function<void()>> jobs_;
    int threads_ = 0, idle_ = 0;
    bool stop_ = false;
};

}  // namespace zorsrv
