#include "TankDiagnostics/CrashReporting/HangWatchdog.hpp"

namespace rf {

HangWatchdog::HangWatchdog(std::chrono::milliseconds threshold, PostToMain postToMain,
                           std::function<void(std::chrono::milliseconds)> onHang)
    : threshold_(threshold), postToMain_(std::move(postToMain)), onHang_(std::move(onHang)) {}

void HangWatchdog::poll(Clock::time_point now) {
    if (!probe_ || probe_->answered.load()) {
        reported_ = false;
        probe_ = std::make_shared<Probe>();
        sentAt_ = now;
        // The probe is shared: a main thread that answers after the watchdog is gone touches
        // only the probe.
        postToMain_([probe = probe_] { probe->answered.store(true); });
        return;
    }
    const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(now - sentAt_);
    if (!reported_ && stalled > threshold_) {
        reported_ = true;
        onHang_(stalled);
    }
}

}  // namespace rf
