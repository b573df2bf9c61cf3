#pragma once

// What the root view lays over the arena for the current screen: the menus draw through it
// and take the input events meant for them. Until the menus exist, a plain overlay serves
// (PlaceholderOverlay).

#include <SDL.h>

#include <vector>

#include "WireframeRenderer/Frame/RenderFrame.hpp"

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
};

}  // namespace rf
