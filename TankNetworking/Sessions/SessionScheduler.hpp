#pragma once

// Time and delayed work for the sessions. The game loop owns the real clock and the main
// queue; the sessions only ever see this interface, so tests drive both by hand and no
// session code reads a clock or starts a timer of its own.

#include <cstdint>
#include <functional>
#include <vector>

namespace rf {

class SessionScheduler {
public:
    virtual ~SessionScheduler() = default;

    // Seconds of the process's monotonic uptime, on the same base as the `now` the game
    // loop passes to the sessions.
    virtual double uptime() const = 0;

    // Runs `task` on the main thread once at least `delay` seconds have passed. The task
    // must not rely on whoever scheduled it still existing.
    virtual void schedule(double delay, std::function<void()> task) = 0;
};

// A scheduler whose clock moves only when told and whose tasks run only inside
// `advance(to:)`: the main loop pumps it once per iteration, and tests step it by hand.
class ManualScheduler final : public SessionScheduler {
public:
    explicit ManualScheduler(double start = 0.0) : now_(start) {}

    double uptime() const override { return now_; }
    void schedule(double delay, std::function<void()> task) override;

    // Moves the clock to `time` (never backwards) and runs every task due by then, in
    // order of due time and, for equal times, of scheduling. A task scheduled by a running
    // task runs in the same call when it is already due.
    void advance(double time);

    std::size_t pendingCount() const { return tasks_.size(); }

private:
    struct Task {
        double due = 0.0;
        std::uint64_t order = 0;
        std::function<void()> run;
    };

    double now_;
    std::uint64_t nextOrder_ = 0;
    std::vector<Task> tasks_;
};

}  // namespace rf
