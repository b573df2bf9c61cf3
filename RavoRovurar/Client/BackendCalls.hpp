#pragma once

// Runs a blocking service call on a worker thread and hands its outcome to the main thread:
// the main thread never waits on the network. A call the caller wants to abandon is cancelled
// through its Cancellation; its completion still arrives, with CancellationError.

#include <functional>
#include <memory>
#include <utility>

#include "TankDiagnostics/Core/TaskRunner.hpp"

namespace rf {

// The value of a finished call, or what it threw.
template <typename T>
using BackendResult = BackgroundResult<T>;

class BackendCalls final {
public:
    explicit BackendCalls(std::shared_ptr<TaskRunner> runner) : runner_(std::move(runner)) {}

    // A call the runner has no room for completes with BackgroundWorkRefused.
    template <typename T>
    void run(std::function<T()> job, std::function<void(BackendResult<T>)> completion) const {
        // The completion keeps the runner while the call is under way.
        runner_->perform<T>(std::move(job),
                            [runner = runner_, completion = std::move(completion)](
                                BackendResult<T> result) { completion(std::move(result)); });
    }

private:
    std::shared_ptr<TaskRunner> runner_;
};

}  // namespace rf
