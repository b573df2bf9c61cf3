#include "TankDiagnostics/Core/WorkerPool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "Logging/Log.hpp"
#include "Logging/OrphanThreads.hpp"

namespace rf {

struct WorkerPool::State {
    State(std::size_t threads, std::size_t queued) : maxThreads(threads), maxQueued(queued) {}
    const std::size_t maxThreads;
    const std::size_t maxQueued;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::size_t idle = 0;
    bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t threads, std::size_t queued)
    : state_(std::make_shared<State>(std::max<std::size_t>(threads, 1), queued)) {}

WorkerPool::~WorkerPool() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
    }
    state_->wake.notify_all();
    // The dropped jobs' captures are released here, on the owner's thread.
    dropped.clear();
    for (std::thread& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // Destroyed by the last job of this thread, which cannot wait for itself: the
            // thread ends as soon as that job returns and touches only the shared state, and
            // is joined later.
            OrphanThreads::adopt(std::move(thread));
        } else {
            thread.join();
        }
    }
}

bool WorkerPool::submit(Job job) {
    State& state = *state_;
    {
        std::lock_guard lock(state.mutex);
        if (state.stopping || state.jobs.size() >= state.maxQueued) return false;
        state.jobs.push_back(std::move(job));
        if (state.idle < state.jobs.size() && threads_.size() < state.maxThreads) {
            threads_.emplace_back([shared = state_] { work(shared); });
        }
    }
    state.wake.notify_one();
    return true;
}

// A job that throws must not end the process from a worker thread: jobs that have an owner
// to tell catch their own errors (TaskRunner::perform); what still escapes is logged here.
void WorkerPool::runCatching(const Job& job) {
    try {
        job();
    } catch (...) {
        Log::diagnostics().error("Background job failed: {}",
                                 Log::describe(std::current_exception()));
    }
}

void WorkerPool::work(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    std::unique_lock lock(state.mutex);
    while (true) {
        ++state.idle;
        state.wake.wait(lock, [&] { return state.stopping || !state.jobs.empty(); });
        --state.idle;
        if (state.stopping) return;
        Job job = std::move(state.jobs.front());
        state.jobs.pop_front();
        lock.unlock();
        runCatching(job);
        // The job's captures go before the lock is taken again; they may own the pool.
        job = nullptr;
        lock.lock();
    }
}

}  // namespace rf
