#pragma once

// The menus behind the root view's overlay seam. The arena's frame gets no shapes from the
// menus: they draw themselves with OpenGL once the arena frame is in the window's back
// buffer, through `renderOverArena`, which the window's present step calls before it swaps.

#include <functional>
#include <memory>

#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/Window/ScreenOverlay.hpp"

namespace rf::menus {

class MenuScreenOverlay final : public ScreenOverlay {
public:
    // `app` must outlive the overlay; `clock` is the media clock in seconds. Without `fonts`
    // prepared, the overlay finds and rasterises the fonts itself.
    MenuScreenOverlay(AppModel& app, std::function<double()> clock, MenuFonts::Prepared fonts);
    MenuScreenOverlay(AppModel& app, std::function<double()> clock);

    void draw(const AppModel& app, ViewSize size, std::vector<HUDShape>& shapes) override;
    bool handleEvent(AppModel& app, const SDL_Event& event) override;
    bool hasControlOverMatchAt(float x, float y) const override;

    // The cards of the join requests keep clear of the display as the frame under them drew
    // it: where it stands elsewhere than the menus were laid out for, they are laid out again.
    void displayDrawn(std::span<const HUDGeometry::PartArea> display) override;
    // Draws the menus over what the window shows; the window's GL context must be current.
    void renderOverArena(int pixelWidth, int pixelHeight,
                         const std::function<void()>* restoreArena) override;
    // Seconds from now until the menus change by themselves; none while nothing animates.
    std::optional<double> nextChange() const override;
    void pointerCaptured() override;

    MenuOverlay& menus() { return *overlay_; }

private:
    std::unique_ptr<MenuOverlay> overlay_;
    std::function<double()> clock_;
    ViewSize size_;
    // When the menus were last brought up to date; their own changes count from then.
    double updatedAt_ = 0.0;
};

}  // namespace rf::menus
