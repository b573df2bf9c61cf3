/*
 * Tracks whether a usable network path exists from a PathMonitor's updates and reports only
 * changes, alongside the check-in retry timing and the route test behind the path.
 */
#include "RavoRovurar/Platform/BackendConnectivity.hpp"

#include <algorithm>

namespace rf {

BackendConnectivity::BackendConnectivity(std::shared_ptr<PathMonitor> monitor)
    : state_(std::make_shared<State>()), monitor_(std::move(monitor)) {}

void BackendConnectivity::start(std::function<void(bool)> onChange) {
    // The callback holds only a weak reference, so an update arriving after this object is gone
    // does nothing.
    std::weak_ptr<State> weakState = state_;
    monitor_->start([weakState, onChange = std::move(onChange)](bool satisfied) {
        const auto state = weakState.lock();
        if (!state) {
            return;
        }
        bool old = false;
        {
            std::lock_guard lock(state->mutex);
            old = state->online;
            state->online = satisfied;
        }
        if (old != satisfied && onChange) {
            onChange(satisfied);
        }
    });
}

void BackendConnectivity::stop() { monitor_->cancel(); }

bool BackendConnectivity::isOnline() const {
    std::lock_guard lock(state_->mutex);
    return state_->online;
}

double CheckInSchedule::retryDelay(int failures) {
    const int n = std::max(failures, 1);
    if (n >= 6) {
        return 3600;
    }
    // The delay doubles from 300 seconds: one failure gives 300, three give 1200, five give 4800,
    // capped to 3600; six or more return 3600 directly, keeping the shift small. Zero or negative
    // counts act as one.
    return std::min(300.0 * static_cast<double>(1 << (n - 1)), 3600.0);
}

bool pathSatisfied(const std::vector<NetworkLink>& links, const std::vector<NetworkRoute>& routes) {
    const auto usable = [&](int index) {
        return std::any_of(links.begin(), links.end(), [&](const NetworkLink& link) {
            return link.index == index && link.up && !link.loopback;
        });
    };
    return std::any_of(routes.begin(), routes.end(), [&](const NetworkRoute& route) {
        return route.isDefault &&
               std::any_of(route.outputLinks.begin(), route.outputLinks.end(), usable);
    });
}

}  // namespace rf
