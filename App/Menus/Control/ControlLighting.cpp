/*
 * Eases each menu control's light between 0 and 1. follow rebuilds the map keyed by id from the
 * controls of the given layers, and restarts a control's ease from its current value whenever its
 * active state flips. lit, isEasing and anyEasing read that map at a given time.
 */
#include "App/Menus/Control/ControlLighting.hpp"

#include <algorithm>

namespace rf::menus {

void ControlLighting::follow(const std::vector<MenuLayer>& layers,
                             const std::function<bool(const std::string&)>& active, double now) {
    std::map<std::string, Lighting, std::less<>> lighting;
    for (const MenuLayer& layer : layers) {
        for (const Node* node : controls(layer.root)) {
            const bool lights = active(node->id);
            Lighting l;
            if (const auto known = lighting_.find(node->id); known != lighting_.end()) {
                l = known->second;
            }
            if (l.target != lights) {
                // This is read before since changes, so reversing mid-ease starts from the current
                // value instead of jumping.
                l.from = lit(node->id, now);
                l.target = lights;
                l.since = now;
            }
            lighting[node->id] = l;
        }
    }
    // Swapping in the new map forgets ids no longer shown.
    lighting_ = std::move(lighting);
}

float ControlLighting::lit(std::string_view id, double now) const {
    const auto found = lighting_.find(id);
    if (found == lighting_.end()) return 0;
    const Lighting& l = found->second;
    const auto t = static_cast<float>(std::clamp((now - l.since) / seconds, 0.0, 1.0));
    // Quadratic ease-out: halfway through, t = 0.5 gives 0.75.
    const float eased = 1 - (1 - t) * (1 - t);
    const float target = l.target ? 1.0f : 0.0f;
    return l.from + (target - l.from) * eased;
}

bool ControlLighting::isEasing(std::string_view id, double now) const {
    const auto found = lighting_.find(id);
    return found != lighting_.end() && now - found->second.since < seconds;
}

bool ControlLighting::anyEasing(double now) const {
    return std::any_of(lighting_.begin(), lighting_.end(),
                       [&](const auto& entry) { return now - entry.second.since < seconds; });
}

}  // namespace rf::menus
