#pragma once

// Where the diagnostics run their jobs: blocking work (reading the log, building a ZIP) on a
// worker thread, and every result back on the main thread, which owns all state.

#include <cstddef>
#include <functional>

#include "TankDiagnostics/Core/WorkerPool.hpp"

namespace rf {

class TaskRunner {
public:
    using Job = std::function<void()>;
    virtual ~TaskRunner() = default;
    virtual void runInBackground(Job job) = 0;
    virtual void postToMain(Job job) = 0;
};

// Background jobs on a small pool of its own, which its destructor joins: a job never outlives
// the runner. Results go to the app's main queue through `postToMain`, which must accept calls
// from any thread, also after the main queue is gone.
class WorkerTaskRunner final : public TaskRunner {
public:
    static constexpr std::size_t threads = 2;
    static constexpr std::size_t maxWaitingJobs = 32;

    explicit WorkerTaskRunner(std::function<void(Job)> postToMain)
        : postToMain_(std::move(postToMain)) {}
    void runInBackground(Job job) override;
    void postToMain(Job job) override { postToMain_(std::move(job)); }

private:
    std::function<void(Job)> postToMain_;
    // Last: joined before what the jobs use goes.
    WorkerPool pool_{threads, maxWaitingJobs};
};

}  // namespace rf
