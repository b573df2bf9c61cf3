/*
 * Works out keyboard focus from the layer stack alone and keeps nothing between calls.
 * inputControls gathers the enabled controls that take input, and focusStops groups them into
 * stops. focusAfter steps across those stops and optionAfter within one selector's options.
 * defaultFocus and scrollRevealing each read a single layer.
 */
#include "App/Menus/Control/MenuFocus.hpp"

#include <algorithm>

namespace rf::menus {

std::vector<const Node*> inputControls(std::span<const MenuLayer> layers) {
    std::vector<const Node*> result;
    // Walks from the top layer down. Breaking after a modal layer keeps the layers beneath it out,
    // while the modal's own controls still count.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        for (const Node* node : controls(it->root)) {
            if (node->enabled) result.push_back(node);
        }
        if (it->modal) break;
    }
    return result;
}

std::optional<std::string> defaultFocus(const MenuLayer& layer) {
    const Node* first = nullptr;
    for (const Node* node : controls(layer.root)) {
        if (!node->enabled) continue;
        if (node->prominent) return node->id;
        if (first == nullptr) first = node;
    }
    return first ? std::optional(first->id) : std::nullopt;
}

FocusStops focusStops(std::span<const Node* const> inputs) {
    FocusStops stops;
    for (const Node* node : inputs) {
        // Only adjacent options of one non-empty group merge; the same group's option after any
        // other control starts a new stop.
        const bool sameSelector = node->kind == NodeKind::option && !node->group.empty() &&
                                  !stops.empty() && stops.back().front()->group == node->group;
        if (sameSelector) {
            stops.back().push_back(node);
        } else {
            stops.push_back({node});
        }
    }
    return stops;
}

const Node* focusAfter(const FocusStops& stops, const std::optional<std::string>& focused,
                       int step) {
    if (stops.empty()) return nullptr;
    const auto current = std::find_if(stops.begin(), stops.end(), [&](const auto& stop) {
        return focused && std::any_of(stop.begin(), stop.end(),
                                      [&](const Node* node) { return node->id == *focused; });
    });
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t index = 0;
    // Nothing focused, or no stop holds the id: start from an end.
    if (current == stops.end()) {
        index = step > 0 ? 0 : count - 1;
    } else {
        // step % count keeps the step within one lap, and adding count keeps the sum non-negative.
        // With 4 stops, current 0 and step -1, this gives (0 - 1 + 4) % 4 = 3, the last stop.
        index = ((current - stops.begin()) + step % count + count) % count;
    }
    const auto& stop = stops[static_cast<std::size_t>(index)];
    const auto selected =
        std::find_if(stop.begin(), stop.end(), [](const Node* node) { return node->selected; });
    return selected != stop.end() ? *selected : stop.front();
}

const Node* optionAfter(std::span<const Node* const> inputs, const Node& option, int step) {
    std::vector<const Node*> options;
    for (const Node* node : inputs) {
        if (node->kind == NodeKind::option && node->group == option.group) options.push_back(node);
    }
    // Matched by address, so an equal copy of an option gives null.
    const auto at = std::find(options.begin(), options.end(), &option);
    if (at == options.end()) return nullptr;
    // No wrap: 3 options, at index 2, step 1 gives 3, which is out of range, so null.
    const std::ptrdiff_t index = (at - options.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(options.size())) return nullptr;
    return options[static_cast<std::size_t>(index)];
}

float scrollRevealing(const MenuLayer& layer, const Node& node, ViewSize size, float scroll) {
    constexpr float margin = 8;
    const float top = layer.geometry.toWindowY(node.frame.y) - margin;
    const float bottom = layer.geometry.toWindowY(node.frame.maxY()) + margin;
    float wanted = scroll;
    // Scroll down until the bottom meets the window's bottom, then back if the top would then sit
    // above layer.top, so a too-tall node keeps its top shown.
    if (bottom > static_cast<float>(size.height))
        wanted += bottom - static_cast<float>(size.height);
    if (top - (wanted - scroll) < layer.top) wanted = scroll + top - layer.top;
    // Clamping may leave the node partly hidden at either end of the range.
    return std::clamp(wanted, 0.0f, layer.geometry.maxScroll);
}

}  // namespace rf::menus
