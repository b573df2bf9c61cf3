// A blocking call runs on the background runner and its outcome, value or error, reaches the
// main queue.

#include <gtest/gtest.h>

#include <deque>

#include "Logging/Log.hpp"
#include "RavoRovurar/Client/BackendCalls.hpp"
#include "RavoRovurar/Core/BackendError.hpp"

namespace rf {
namespace {

class QueuedRunner final : public TaskRunner {
public:
    bool runInBackground(Job job) override {
        if (full) return false;
        background.push_back(std::move(job));
        return true;
    }
    void postToMain(Job job) override { main.push_back(std::move(job)); }
    std::deque<Job> background;
    std::deque<Job> main;
    bool full = false;
};

TEST(BackendCalls, OutcomesArriveOnTheMainQueue) {
    auto runner = std::make_shared<QueuedRunner>();
    const BackendCalls calls(runner);
    std::vector<std::string> seen;
    calls.run<int>(
        [] { return 7; },
        [&](BackendResult<int> result) { seen.push_back(std::to_string(result.get())); });
    calls.run<int>([]() -> int { throw BackendError::status(503); },
                   [&](BackendResult<int> result) {
                       try {
                           result.get();
                       } catch (const BackendError& error) {
                           seen.push_back(error.safeDescription());
                       }
                   });
    EXPECT_EQ(runner->background.size(), 2u);
    EXPECT_TRUE(runner->main.empty());
    // Each queue hands its jobs over as a worker thread would, keeping none.
    for (auto& job : std::exchange(runner->background, {})) job();
    EXPECT_TRUE(seen.empty());  // nothing reaches the caller before the main queue runs
    for (auto& job : std::exchange(runner->main, {})) job();
    EXPECT_EQ(seen, (std::vector<std::string>{"7", "BackendError.status(503)"}));
}

// A runner with no room never runs the call, and says so: the caller is not left waiting.
TEST(BackendCalls, ACallTheRunnerRefusesCompletesWithTheRefusal) {
    auto runner = std::make_shared<QueuedRunner>();
    runner->full = true;
    const BackendCalls calls(runner);
    std::vector<std::string> seen;
    calls.run<int>([] { return 7; },
                   [&](BackendResult<int> result) {
                       EXPECT_FALSE(result.succeeded());
                       seen.push_back(Log::describe(result.error()));
                   });
    EXPECT_TRUE(runner->background.empty());
    EXPECT_TRUE(seen.empty()) << "never inside the call";
    for (auto& job : std::exchange(runner->main, {})) job();
    EXPECT_EQ(seen, std::vector<std::string>{"BackgroundWorkRefused"});
}

}  // namespace
}  // namespace rf
