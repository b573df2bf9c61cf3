#pragma once

// Where the diagnostics run their jobs: blocking work (reading the log, building a ZIP) on a
// worker thread, and every result back on the main thread, which owns all state.

#include <functional>

namespace rf {

class TaskRunner {
public:
    using Job = std::function<void()>;
    virtual ~TaskRunner() = default;
    virtual void runInBackground(Job job) = 0;
    virtual void postToMain(Job job) = 0;
};

// Each background job on a detached worker thread; results go to the app's main queue
// through `postToMain`, which must accept calls from any thread.
class WorkerTaskRunner final : public TaskRunner {
public:
    explicit WorkerTaskRunner(std::function<void(Job)> postToMain)
        : postToMain_(std::move(postToMain)) {}
    void runInBackground(Job job) override;
    void postToMain(Job job) override { postToMain_(std::move(job)); }

private:
    std::function<void(Job)> postToMain_;
};

}  // namespace rf
