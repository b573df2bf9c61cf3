#pragma once

// What the root view lays over the arena for the current screen: the menus draw through it
// and take the input events meant for them.

#include <SDL.h>

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"

namespace rf {

class AppModel;

class ScreenOverlay {
public:
    virtual ~ScreenOverlay() = default;
    // The shapes of the current screen, in display space (points, origin at the view's
    // centre, y up), appended to `shapes`. Called for every drawn frame.
    virtual void draw(const AppModel& app, ViewSize size, std::vector<HUDShape>& shapes) = 0;
    // An input event the arena did not take; true when the overlay acted on it.
    virtual bool handleEvent(AppModel& app, const SDL_Event& event) = 0;
    // Whether a control of what the overlay lays over a running match (the join requests)
    // stands at this window point, as the last draw laid it out: a click there is the
    // overlay's, not the arena's.
    virtual bool hasControlOverMatchAt(float /*x*/, float /*y*/) const { return false; }
    // Where the parts of the heads-up display stand in the arena frame about to be shown, as
    // that frame drew them (`HUDGeometry::appendSegments`); called before `renderOverArena`.
    // What the overlay lays over the match keeps clear of them.
    virtual void displayDrawn(std::span<const HUDGeometry::PartArea> /*display*/) {}
    // Draws over the finished arena frame in the window's framebuffer, before it is shown;
    // the window's GL context is current. With `restoreArena` the arena's picture is the one
    // the previous call drew over, not yet in the window: calling it puts it there.
    virtual void renderOverArena(int /*pixelWidth*/, int /*pixelHeight*/,
                                 const std::function<void()>* restoreArena) {
        if (restoreArena != nullptr) (*restoreArena)();
    }
    // Seconds until the overlay changes by itself (an animation); none while nothing moves.
    virtual std::optional<double> nextChange() const { return std::nullopt; }
    // The game took the pointer: forget presses and hovers, whose releases it now swallows.
    virtual void pointerCaptured() {}
};

}  // namespace rf
