/*
 * Keeps the key monitors as an ordered list of entries tagged with an ID, and runs a key event
 * through them, each monitor passing on or swallowing it.
 */
#include "TankInput/InputDevices.hpp"

#include <algorithm>

namespace rf {

Subscription KeyboardMouseDevices::MonitorList::connect(KeyMonitor monitor) {
    // The ID lets the returned Subscription remove only its own entry. The weak pointer makes a
    // cancel after the device object is gone do nothing.
    const std::uint64_t id = state_->nextID++;
    state_->monitors.emplace_back(id, std::move(monitor));
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
        if (auto state = weak.lock()) {
            std::erase_if(state->monitors, [id](const auto& entry) { return entry.first == id; });
        }
    });
}

std::optional<KeyEvent> KeyboardMouseDevices::MonitorList::run(KeyEvent event) const {
    // A monitor may remove itself while it runs; it works on a copy of the list.
    const auto monitors = state_->monitors;
    for (const auto& [id, monitor] : monitors) {
        if (!monitor) continue;
        const auto passed = monitor(event);
        // A swallowing monitor ends the chain. Otherwise each later monitor sees the event as the
        // one before passed it on.
        if (!passed) return std::nullopt;
        event = *passed;
    }
    return event;
}

std::optional<KeyEvent> KeyboardMouseDevices::monitoredKeyEvent(const KeyEvent& event) const {
    return keyMonitors_.run(event);
}

}  // namespace rf
