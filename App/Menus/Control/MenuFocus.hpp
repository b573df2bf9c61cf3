#pragma once

// Where the keyboard's focus goes among the menus' layers, decided from what shows alone: the
// controls that take input, the stops Tab and the arrows move between, the control a layer
// focuses when it opens, and the scroll that brings a focused control into its window. The
// controller holds the focus and applies these.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "App/Menus/Control/MenuInput.hpp"

namespace rf::menus {

// The controls that take input now, in reading order: a modal layer takes all input;
// otherwise the top layer comes first.
std::vector<const Node*> inputControls(std::span<const MenuLayer> layers);

// The control a layer focuses when it opens: its first prominent one, else its first.
std::optional<std::string> defaultFocus(const MenuLayer& layer);

// The places Tab and the up and down keys stop at, in reading order: each control that takes
// input, except that a selector's options together are one stop.
using FocusStops = std::vector<std::vector<const Node*>>;
FocusStops focusStops(std::span<const Node* const> inputs);

// The control `step` stops on from the focused one, round from the last to the first; with
// nothing focused, forward starts at the first stop and backward at the last. A selector is
// entered at its selected option, or at its first while none is selected. Null without stops.
const Node* focusAfter(const FocusStops& stops, const std::optional<std::string>& focused,
                       int step);

// The option `step` places on from `option` in its selector, among the controls that take
// input; null past either end, where the arrow goes no further, as in a GTK radio group.
const Node* optionAfter(std::span<const Node* const> inputs, const Node& option, int step);

// The layer's scroll at which `node` shows in the layer's window of a window of `size`, with
// a margin around it so its outline and glow show too (where it is taller than the window,
// its top), from `scroll` as little as that takes, within the layer's scroll range.
float scrollRevealing(const MenuLayer& layer, const Node& node, ViewSize size, float scroll);

}  // namespace rf::menus
