#pragma once

// A few worker threads for blocking jobs, owned by whoever must wait for them at exit. At most
// `threads` jobs run at once and at most `queued` wait; a job past that bound is refused, so a
// burst of work cannot start an unbounded number of threads. A job that throws is logged and the
// worker goes on with the next. The destructor lets the jobs
// already running finish, drops those still waiting, and joins every thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace rf {

class WorkerPool final {
public:
    using Job = std::function<void()>;

    WorkerPool(std::size_t threads, std::size_t queued);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread, also a job of this pool. False when the queue is full or the pool is
    // stopping: the job was not taken.
    bool submit(Job job);

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);
    static void runCatching(const Job& job);

    // Shared with the threads: a job may hold the last owner of the pool, whose destructor
    // then runs on that job's own thread.
    std::shared_ptr<State> state_;
    // Started as work arrives, up to the bound.
    std::vector<std::thread> threads_;
};

}  // namespace rf
