#pragma once

// Notices a stalled main thread: each poll from the watchdog thread posts a probe to the main
// queue, and a probe still unanswered after the threshold is one hang, reported once. Time is
// given to poll(), so tests drive it by hand.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace rf {

class HangWatchdog final {
public:
    using Clock = std::chrono::steady_clock;
    using PostToMain = std::function<void(std::function<void()>)>;

    HangWatchdog(std::chrono::milliseconds threshold, PostToMain postToMain,
                 std::function<void(std::chrono::milliseconds stalled)> onHang);

    void poll(Clock::time_point now);

private:
    struct Probe {
        std::atomic<bool> answered{false};
    };

    std::chrono::milliseconds threshold_;
    PostToMain postToMain_;
    std::function<void(std::chrono::milliseconds)> onHang_;
    std::shared_ptr<Probe> probe_;
    Clock::time_point sentAt_{};
    bool reported_ = false;
};

}  // namespace rf
