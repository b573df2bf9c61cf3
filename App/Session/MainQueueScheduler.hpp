#pragma once

// The host session's time and delayed work in the running game: the media clock, and
// tasks as deadline timers of the main queue, which the main loop drains every iteration.

#include <functional>

#include "TankNetworking/Sessions/SessionScheduler.hpp"

namespace rf {

class MainQueue;

class MainQueueScheduler final : public SessionScheduler {
public:
    // `mainQueue` must outlive the scheduler.
    MainQueueScheduler(MainQueue& mainQueue, std::function<double()> clock);

    double uptime() const override;
    void schedule(double delay, std::function<void()> task) override;

private:
    MainQueue& mainQueue_;
    std::function<double()> clock_;
};

}  // namespace rf
