#pragma once

// The click-to-take-control hint over a match whose player has not given the game the pointer
// yet: a wire panel with its stroked title over its note in the system font, standing below
// the join requests' cards on a black layer that dims the arena. Its texts are the game's own,
// so they are laid out once for the width the window offers them, not every frame.

#include <cstdint>
#include <string>

#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Model/AppModel.hpp"

namespace rf::menus {

// Whether the hint shows: while a match plays with neither the pointer captured nor a
// controller connected.
bool showsTakeControlHint(const AppModel& app);

class TakeControlHint final {
public:
    // `measure` must outlive the hint.
    explicit TakeControlHint(const TextMeasure& measure) : measure_(measure) {}
    TakeControlHint(const TakeControlHint&) = delete;
    TakeControlHint& operator=(const TakeControlHint&) = delete;

    // What of the hint shows in a window of `size` below its top `top` points, and where: the
    // whole hint, else its title alone where the note would not fit, else nothing (null), each
    // whole, centred in that space and `clearance` points clear of its top and of the window's
    // edges. Its place in the window goes to `geometry`.
    const Node* place(ViewSize size, float top, ScreenGeometry& geometry);

    // What the hint says, in words for a screen reader.
    static const std::string& description();

    // Between the hint's frame and what stands above it, and the window's edges.
    static constexpr float clearance = 8;
    // The opacity of the black layer over the whole window.
    static constexpr float dimming = 0.3f;
    // The whole hint's height with its note on one line: the room it needs below the cards.
    static constexpr float wholeHeight = 20 + 15 + 10 + 12 * 1.25f + 20;

private:
    const TextMeasure& measure_;
    Node whole_;
    Node title_;
    // What the two were laid out for: the space's width.
    float width_ = -1;
};

}  // namespace rf::menus
