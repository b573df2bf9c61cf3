#pragma once

// What stands at the top of the window over the match or a screen, arranged in one place: the
// join requests' cards, the click-to-take-control hint below them, and the space they leave a
// screen under them. A pure function of the window's size, the cards' content and where the
// heads-up display's parts stand; the cards are laid out once, and where they stand follows
// from their size.

#include <optional>
#include <span>

#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Screens/TakeControlHint.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"

namespace rf::menus {

// The cards stand at least this far below the window's top (see `layOutTopLayer`).
constexpr float joinRequestsTop = 64;
// The room the join requests' cards leave free below them (see `layOutTopLayer`), in points:
// the click-to-take-control hint stands there whole, clear of the cards and of the window's
// bottom.
constexpr float joinRequestsRoomBelow =
    TakeControlHint::wholeHeight + 2 * TakeControlHint::clearance;
// Between the cards and a part of the heads-up display they keep clear of.
constexpr float displayClearance = 8;

struct TopLayerArrangement {
    // Where the cards stand; none without cards.
    std::optional<ScreenGeometry> cards;
    // The space left for a screen under the cards, in window points: the window below them,
    // at least a point tall; the whole window without cards.
    Rect screen;
    // What of the hint shows (null: nothing of it) and where; null also when it is not asked for.
    const Node* hint = nullptr;
    ScreenGeometry hintGeometry;
};

// Whether the cards keep clear of a part of the heads-up display in a window of `window`
// points: of every part along the window's edges (the score list, the performance lines, the
// timer, the compass ring) that ends more than `displayClearance` above the window's middle.
// Below a part that reaches further down they would be left too little room: they stand over
// it. The parts about the middle (`HUDGeometry::standsAtTheCentre`: the reticle, and the
// headline and subline that come and go with the player's tank) they stand over too: the hint
// and a screen stand there, and a card would otherwise move under the pointer as the player's
// tank is destroyed and comes back.
bool cardsKeepClearOf(const HUDGeometry::PartArea& part, ViewSize window);

// The top layer in a window of `window` points. `cards` (none: no cards) is laid out here,
// once. The cards stand centred across the window, `joinRequestsTop` below its top, smaller
// where they would not fit (see `layOutTopLayer`); where they would come nearer than
// `displayClearance` to a part of the heads-up display (`display`) they keep clear of, they
// stand that far below it, unless standing there would take the room they leave free below
// them (`joinRequestsRoomBelow`, the whole hint's) where they leave it now: they stand over that
// part instead, and the hint stays whole. The hint, when `hint` is given, keeps to the space
// below the cards (`TakeControlHint::place`).
TopLayerArrangement arrangeTopLayer(ViewSize window, Node* cards,
                                    std::span<const HUDGeometry::PartArea> display,
                                    TakeControlHint* hint, const TextMeasure& measure);

}  // namespace rf::menus
