/*
 * Tests MainQueue, which runs posted jobs and timed callbacks when drained, and MainQueueHandle,
 * through which worker threads post. ManualClock lets a test move time by hand, so timer deadlines
 * are exact; the thread tests use the default clock and real threads. The tests fix the order
 * within a drain: first the jobs, then the due timers by deadline and posting order. They also
 * check that work posted during a drain waits for the next one, that cancelled timers never run
 * and that a closed handle refuses posts.
 */
#include "App/Shell/MainQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace rf {
namespace {

// Starts at 100 seconds rather than zero. The clock it hands out captures `this`, so the
// ManualClock must outlive the queue, which is why each test declares it first.
struct ManualClock {
    double now = 100.0;
    MainQueue::Clock function() {
        return [this] { return now; };
    }
};

TEST(MainQueue, RunsJobsInPostingOrderThenDueTimersByDeadline) {
    ManualClock clock;
    MainQueue queue(clock.function());
    std::vector<std::string> ran;
    queue.postAfter(0.5, [&] { ran.push_back("timer 0.5"); });
    queue.postAfter(0.2, [&] { ran.push_back("timer 0.2 first"); });
    queue.postAfter(0.2, [&] { ran.push_back("timer 0.2 second"); });
    queue.post([&] { ran.push_back("job a"); });
    queue.post([&] { ran.push_back("job b"); });

    // With time unchanged no timer is due, so only the two jobs run; drain returns how many
    // callbacks it ran.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"job a", "job b"}));
    // After 0.2 s both 0.2 timers are due and run in the order they were posted; the 0.5 timer
    // needs another 0.3 s.
    clock.now += 0.2;
    EXPECT_EQ(queue.drain(), 2u);
    clock.now += 0.3;
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"job a", "job b", "timer 0.2 first",
                                             "timer 0.2 second", "timer 0.5"}));
}

TEST(MainQueue, WorkPostedWhileDrainingWaitsForTheNextDrain) {
    ManualClock clock;
    MainQueue queue(clock.function());
    int runs = 0;
    // The job reposts itself and a zero-delay timer each time it runs. A drain runs only the work
    // present when it started, so the first drain returns 1 and the second 2, and a self-reposting
    // job cannot keep one drain going forever.
    std::function<void()> again = [&] {
        ++runs;
        queue.post(again);
        queue.postAfter(0.0, [&] { ++runs; });
    };
    queue.post(again);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(runs, 3);
}

TEST(MainQueue, CancelledTimerNeverRunsAndNegativeOrNaNDelaysRunOnTheNextDrain) {
    ManualClock clock;
    MainQueue queue(clock.function());
    int ran = 0;
    // A negative or NaN delay is due at once, and cancelling an unknown id is ignored, so `ran`
    // ends at 11 (1 + 10), without the cancelled 100.
    const auto id = queue.postAfter(1.0, [&] { ran += 100; });
    queue.postAfter(-5.0, [&] { ran += 1; });
    queue.postAfter(std::nan(""), [&] { ran += 10; });
    queue.cancel(id);
    queue.cancel(12345);
    clock.now += 2.0;
    queue.drain();
    EXPECT_EQ(ran, 11);
    // No timer is left after the drain, so cancelling removed the timer rather than only muting
    // it.
    EXPECT_FALSE(queue.secondsUntilNextTimer().has_value());
}

TEST(MainQueue, ReportsTheNextDeadline) {
    ManualClock clock;
    MainQueue queue(clock.function());
    queue.postAfter(3.0, [] {});
    queue.postAfter(1.5, [] {});
    // Reports the earliest deadline, 1.5, not the first posted; once a deadline has passed it
    // reports 0, never a negative time.
    EXPECT_EQ(queue.secondsUntilNextTimer(), 1.5);
    clock.now += 2.0;
    EXPECT_EQ(queue.secondsUntilNextTimer(), 0.0);
}

TEST(MainQueue, PostsFromWorkerThreadsWakeAWaitingMainThread) {
    MainQueue queue;
    std::vector<int> received;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&queue, &received, t] {
            for (int i = 0; i < 100; ++i)
                queue.post([&received, t, i] { received.push_back(t * 1000 + i); });
        });
    }
    // `received` is touched only by jobs that run inside drain on this thread, so it needs no
    // lock; the loop ends once all 400 posts have arrived.
    while (received.size() < 400) {
        queue.wait(5.0);
        queue.drain();
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(received.size(), 400u);
    // Each worker's jobs keep their order.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (int value : received) {
            if (value / 1000 != t) continue;
            EXPECT_GT(value % 1000, last);
            last = value % 1000;
        }
    }
}

// The worker keeps posting until 100 posts are refused. The loop before close makes sure at least
// one post reached the queue, so close is tested against live traffic.
TEST(MainQueueHandle, AWorkerPostingThroughTheHandleNeverReachesAClosedQueue) {
    auto queue = std::make_unique<MainQueue>();
    const auto handle = std::make_shared<MainQueueHandle>(*queue);
    std::atomic<int> dropped{0};
    std::thread worker([handle, &dropped] {
        while (dropped < 100) {
            if (!handle->post([] {})) ++dropped;
        }
    });
    std::size_t ran = 0;
    while (ran == 0) {
        queue->wait(1.0);
        ran += queue->drain();
    }
    handle->close();
    // Gone while the worker still posts: every later post is dropped.
    queue.reset();
    worker.join();
    EXPECT_EQ(dropped, 100);

    MainQueue another;
    // poster turns the shared handle into a plain callable that posts through it.
    const auto post = MainQueueHandle::poster(std::make_shared<MainQueueHandle>(another));
    int runs = 0;
    post([&runs] { ++runs; });
    another.drain();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace rf
