#include "App/Menus/Screens/TopLayer.hpp"

#include <algorithm>

namespace rf::menus {

namespace {

// Whether `shown` comes nearer than `displayClearance` to `area`.
bool comesNear(const Rect& shown, const HUDGeometry::Area& area) {
    return shown.x < area.right + displayClearance && area.left - displayClearance < shown.maxX() &&
           shown.y < area.bottom + displayClearance && area.top - displayClearance < shown.maxY();
}

}  // namespace

bool cardsKeepClearOf(const HUDGeometry::PartArea& part, ViewSize window) {
    return !HUDGeometry::standsAtTheCentre(part.part) &&
           part.area.bottom + displayClearance <= static_cast<float>(window.height) / 2;
}

TopLayerArrangement arrangeTopLayer(ViewSize window, Node* cards,
                                    std::span<const HUDGeometry::PartArea> display,
                                    TakeControlHint* hint, const TextMeasure& measure) {
    TopLayerArrangement arranged;
    const auto width = static_cast<float>(window.width);
    const auto height = static_cast<float>(window.height);
    float cardsBottom = 0;
    if (cards != nullptr) {
        ScreenGeometry g =
            layOutTopLayer(*cards, window, measure, joinRequestsRoomBelow, joinRequestsTop);
        // Whether the cards standing `top` points down leave the room below them free.
        const auto leaveTheRoomBelow = [&](float top) {
            ScreenGeometry placed = g;
            placeTopLayer(placed, window, joinRequestsRoomBelow, top);
            return placed.toWindowY(static_cast<float>(placed.content.height)) +
                       joinRequestsRoomBelow <=
                   height + 1e-3f;
        };
        // Each step stands them below every part they come near: they only go down, so they
        // pass each part at most once.
        for (;;) {
            const Rect shown = g.toWindow(
                {0, 0, static_cast<float>(g.content.width), static_cast<float>(g.content.height)});
            const bool roomLeft = leaveTheRoomBelow(g.originY);
            float below = g.originY;
            for (const HUDGeometry::PartArea& part : display) {
                if (!cardsKeepClearOf(part, window) || !comesNear(shown, part.area)) continue;
                const float clear = part.area.bottom + displayClearance;
                // The room they leave the hint goes before the part's: they stand over it.
                if (roomLeft && !leaveTheRoomBelow(clear)) continue;
                below = std::max(below, clear);
            }
            if (below <= g.originY) break;
            placeTopLayer(g, window, joinRequestsRoomBelow, below);
        }
        cardsBottom = g.toWindowY(static_cast<float>(g.content.height));
        arranged.cards = g;
    }
    arranged.screen = {0, cardsBottom, width, std::max(height - cardsBottom, 1.0f)};
    if (hint != nullptr) arranged.hint = hint->place(window, cardsBottom, arranged.hintGeometry);
    return arranged;
}

}  // namespace rf::menus
