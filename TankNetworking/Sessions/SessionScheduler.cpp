#include "TankNetworking/Sessions/SessionScheduler.hpp"

#include <algorithm>
#include <utility>

namespace rf {

void ManualScheduler::schedule(double delay, std::function<void()> task) {
    tasks_.push_back(Task{now_ + std::max(delay, 0.0), nextOrder_++, std::move(task)});
}

void ManualScheduler::advance(double time) {
    now_ = std::max(now_, time);
    for (;;) {
        auto due = tasks_.end();
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            if (it->due <= now_ && (due == tasks_.end() || it->due < due->due ||
                                    (it->due == due->due && it->order < due->order))) {
                due = it;
            }
        }
        if (due == tasks_.end()) {
            return;
        }
        // Taken out before it runs, so a task may schedule (or the scheduler's owner drop)
        // anything without invalidating what is being run.
        auto run = std::move(due->run);
        tasks_.erase(due);
        run();
    }
}

}  // namespace rf
