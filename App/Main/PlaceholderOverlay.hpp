#pragma once

// A plain overlay per screen drawn with the stroke font, so the game can be played from the
// keyboard before the menus exist: Enter or Space plays, resumes and plays again; Escape or
// Q leaves a paused or finished match, or a join, for the menu; A accepts the oldest join
// request while hosting.

#include "App/Main/ScreenOverlay.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

class PlaceholderOverlay final : public ScreenOverlay {
public:
    explicit PlaceholderOverlay(RenderStyle style = {}) : style_(style) {}

    void draw(const AppModel& app, ViewSize size, std::vector<HUDShape>& shapes) override;
    bool handleEvent(AppModel& app, const SDL_Event& event) override;

private:
    RenderStyle style_;
};

}  // namespace rf
