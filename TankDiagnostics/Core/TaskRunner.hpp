#pragma once

// Where the app runs its blocking jobs (reading the log, building a ZIP, service calls): on a
// worker thread, with every result back on the main thread, which owns all state. Work that
// cannot be taken or that fails comes back as an error, so its caller is never left waiting.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "Logging/ErrorDescription.hpp"
#include "TankDiagnostics/Core/WorkerPool.hpp"

namespace rf {

// The runner had no room for the work (its queue was full, or it is stopping): it never ran.
class BackgroundWorkRefused final : public std::exception, public SafeLoggable {
public:
    std::string safeDescription() const override { return "BackgroundWorkRefused"; }
    const char* what() const noexcept override { return "BackgroundWorkRefused"; }
};

// The value of finished work, or what it threw.
template <typename T>
class BackgroundResult final {
public:
    explicit BackgroundResult(T value) : outcome_(std::move(value)) {}
    explicit BackgroundResult(std::exception_ptr error) : outcome_(std::move(error)) {}

    bool succeeded() const { return outcome_.index() == 0; }
    // The value, or the error thrown again.
    const T& get() const {
        if (const auto* error = std::get_if<std::exception_ptr>(&outcome_)) {
            std::rethrow_exception(*error);
        }
        return std::get<T>(outcome_);
    }
    T& get() {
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

class TaskRunner {
public:
    using Job = std::function<void()>;
    virtual ~TaskRunner() = default;
    // False when the job was not taken: it will never run. Callers that need the outcome use
    // `perform`, which turns a refusal into an error.
    [[nodiscard]] virtual bool runInBackground(Job job) = 0;
    virtual void postToMain(Job job) = 0;

    // Runs `work` on a worker and hands `done`, on the main thread, what it returned or what it
    // threw. Work the runner refuses reaches `done` as BackgroundWorkRefused, also through the
    // main queue, so `done` never runs inside the call.
    template <typename T>
    void perform(std::function<T()> work, std::function<void(BackgroundResult<T>)> done) {
        // Shared: when the runner refuses the job, the completion is still here to be told.
        auto completion =
            std::make_shared<std::function<void(BackgroundResult<T>)>>(std::move(done));
        const bool taken = runInBackground([this, work = std::move(work), completion] {
            auto result = [&] {
                try {
                    return BackgroundResult<T>(work());
                } catch (...) {
                    return BackgroundResult<T>(std::current_exception());
                }
            }();
            postToMain([completion, result = std::move(result)]() mutable {
                (*completion)(std::move(result));
            });
        });
        if (!taken) {
            postToMain([completion] {
                (*completion)(
                    BackgroundResult<T>(std::make_exception_ptr(BackgroundWorkRefused())));
            });
        }
    }
};

// Background jobs on a small pool of its own, which its destructor joins: a job never outlives
// the runner. Results go to the app's main queue through `postToMain`, which must accept calls
// from any thread, also after the main queue is gone.
class WorkerTaskRunner final : public TaskRunner {
public:
    static constexpr std::size_t threads = 2;
    static constexpr std::size_t maxWaitingJobs = 32;

    explicit WorkerTaskRunner(std::function<void(Job)> postToMain)
        : WorkerTaskRunner(std::move(postToMain), threads, maxWaitingJobs) {}
    // A pool of other bounds, for tests that fill it.
    WorkerTaskRunner(std::function<void(Job)> postToMain, std::size_t threadCount,
                     std::size_t waitingJobs)
        : postToMain_(std::move(postToMain)),
          maxWaiting_(waitingJobs),
          pool_(threadCount, waitingJobs) {}
    bool runInBackground(Job job) override;
    void postToMain(Job job) override { postToMain_(std::move(job)); }

private:
    std::function<void(Job)> postToMain_;
    std::size_t maxWaiting_;
    // Last: joined before what the jobs use goes.
    WorkerPool pool_;
};

}  // namespace rf
