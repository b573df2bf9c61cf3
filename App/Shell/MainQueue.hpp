#pragma once

// The main thread's queue of posted jobs and deadline timers. Worker threads (HTTP, keyring,
// ZIP, audio configuration changes) hand their results to the main thread only through it,
// and the main loop drains it on every iteration, also while rendering is suspended.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rf {

class MainQueue final {
public:
    using Job = std::function<void()>;
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    using TimerID = std::uint64_t;

    // The clock defaults to CLOCK_MONOTONIC; tests pass their own.
    explicit MainQueue(Clock clock = {});

    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Any thread. Jobs run in the order they were posted.
    void post(Job job);
    // Any thread. Runs the job on the first drain at or after now + max(seconds, 0).
    TimerID postAfter(double seconds, Job job);
    // Any thread. A timer that has not run yet never runs; an unknown id is ignored.
    void cancel(TimerID id);

    // Main thread. Runs the jobs posted before this call, then the timers that are due,
    // earliest deadline first (posting order breaks ties). Work posted while draining waits
    // for the next drain, so a job that re-posts itself cannot starve the loop.
    // Returns how many jobs and timers ran.
    std::size_t drain();

    // Seconds until the earliest timer is due (0 when overdue), none without timers.
    std::optional<double> secondsUntilNextTimer() const;
    bool hasPendingJobs() const;

    // Main thread, when there is nothing to draw: blocks until a job is posted, a timer falls
    // due or `maxSeconds` pass, whichever is first.
    void wait(double maxSeconds);

    double now() const { return clock_(); }

    static double monotonicSeconds();

private:
    struct Timer {
        double deadline = 0.0;
        std::uint64_t order = 0;
        TimerID id = 0;
        Job job;
    };

    Clock clock_;
    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::vector<Job> jobs_;
    std::vector<Timer> timers_;  // a min-heap on (deadline, order)
    std::uint64_t nextOrder_ = 0;
    TimerID nextTimerID_ = 1;
};

// The one way other threads reach the main queue. Work that may outlive the queue (workers,
// the crash reporter's hang watchdog, the discovery threads, the sign-in callback listener)
// holds a shared handle, never the queue: once the queue's owner has closed the handle, a
// post is dropped instead of reaching a destroyed queue. The lock also makes the close wait
// for a post already under way.
class MainQueueHandle final {
public:
    explicit MainQueueHandle(MainQueue& queue) : queue_(&queue) {}
    MainQueueHandle(const MainQueueHandle&) = delete;
    MainQueueHandle& operator=(const MainQueueHandle&) = delete;

    // Any thread. False once closed: the job was dropped.
    bool post(MainQueue::Job job);
    // The queue's owner, before the queue goes.
    void close();

    // A post function that keeps the handle alive for as long as it is held.
    static std::function<void(MainQueue::Job)> poster(std::shared_ptr<MainQueueHandle> handle);

private:
    std::mutex mutex_;
    MainQueue* queue_;
};

}  // namespace rf
