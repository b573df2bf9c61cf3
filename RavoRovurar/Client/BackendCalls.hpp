#pragma once

// Runs a blocking service call on a worker thread and hands its outcome to the main thread:
// the main thread never waits on the network. A call the caller wants to abandon is cancelled
// through its Cancellation; its completion still arrives, with CancellationError.

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "TankDiagnostics/Core/TaskRunner.hpp"

namespace rf {

// The value of a finished call, or what it threw.
template <typename T>
class BackendResult final {
public:
    explicit BackendResult(T value) : outcome_(std::move(value)) {}
    explicit BackendResult(std::exception_ptr error) : outcome_(std::move(error)) {}

    bool succeeded() const { return outcome_.index() == 0; }
    // The value, or the error thrown again.
    const T& get() const {
        if (const auto* error = std::get_if<std::exception_ptr>(&outcome_)) {
            std::rethrow_exception(*error);
        }
        return std::get<T>(outcome_);
    }
    std::exception_ptr error() const {
        const auto* error = std::get_if<std::exception_ptr>(&outcome_);
        return error ? *error : nullptr;
    }

private:
    std::variant<T, std::exception_ptr> outcome_;
};

class BackendCalls final {
public:
    explicit BackendCalls(std::shared_ptr<TaskRunner> runner) : runner_(std::move(runner)) {}

    template <typename T>
    void run(std::function<T()> job, std::function<void(BackendResult<T>)> completion) const {
        auto runner = runner_;
        runner_->runInBackground(
            [runner, job = std::move(job), completion = std::move(completion)]() mutable {
                auto result = [&] {
                    try {
                        return BackendResult<T>(job());
                    } catch (...) {
                        return BackendResult<T>(std::current_exception());
                    }
                }();
                runner->postToMain(
                    [completion = std::move(completion), result = std::move(result)]() mutable {
                        completion(std::move(result));
                    });
            });
    }

private:
    std::shared_ptr<TaskRunner> runner_;
};

}  // namespace rf
