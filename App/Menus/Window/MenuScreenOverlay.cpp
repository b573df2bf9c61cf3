/*
 * Fits the menu overlay to the screen overlay seam: `draw` keeps the view size and the clock's
 * time and brings the menus up to date, `renderOverArena` draws them, and `nextChange` turns the
 * controller's delay into seconds from now. `displayDrawn` and `nextChange` reuse the size and
 * time kept by the last `draw`, so they assume one came first.
 */
#include "App/Menus/Window/MenuScreenOverlay.hpp"

#include <algorithm>

namespace rf::menus {

MenuScreenOverlay::MenuScreenOverlay(AppModel& app, std::function<double()> clock,
                                     MenuFonts::Prepared fonts)
    : overlay_(std::make_unique<MenuOverlay>(app, std::move(fonts))), clock_(std::move(clock)) {}

MenuScreenOverlay::MenuScreenOverlay(AppModel& app, std::function<double()> clock)
    : overlay_(std::make_unique<MenuOverlay>(app)), clock_(std::move(clock)) {}

void MenuScreenOverlay::draw(const AppModel&, ViewSize size, std::vector<HUDShape>&) {
    size_ = size;
    updatedAt_ = clock_();
    overlay_->update(size, updatedAt_);
}

bool MenuScreenOverlay::handleEvent(AppModel&, const SDL_Event& event) {
    // The controller lays the menus out again where the event changed them, and only there: an
    // event that changed nothing a reader sees leaves their revision as it was.
    return overlay_->handleEvent(event);
}

bool MenuScreenOverlay::hasControlOverMatchAt(float x, float y) const {
    const auto* cards = overlay_->controller().layer(MenuController::joinRequestsLayer);
    // False when the join requests' layer is absent, whatever the point.
    return cards != nullptr && hitTest(cards->root, cards->geometry, x, y) != nullptr;
}

void MenuScreenOverlay::displayDrawn(std::span<const HUDGeometry::PartArea> display) {
    // Lays out again at the last draw's size and time, without reading the clock anew.
    if (overlay_->controller().displayDrawn(display)) overlay_->update(size_, updatedAt_);
}

void MenuScreenOverlay::renderOverArena(int pixelWidth, int pixelHeight,
                                        const std::function<void()>* restoreArena) {
    // Before any draw, or for an empty view, nothing is drawn, but the arena is still restored.
    if (size_.width <= 0 || size_.height <= 0) {
        if (restoreArena != nullptr) (*restoreArena)();
        return;
    }
    overlay_->render(size_, pixelWidth, pixelHeight, restoreArena);
}

void MenuScreenOverlay::pointerCaptured() { overlay_->captureStarted(); }

std::optional<double> MenuScreenOverlay::nextChange() const {
    const std::optional<double> change = overlay_->controller().nextChange();
    if (!change) return std::nullopt;
    // The controller counts from `updatedAt_`: a change due in 0.5 s, with 0.2 s since, gives 0.3;
    // with 0.7 s since, it clamps to 0.
    return std::max(*change - (clock_() - updatedAt_), 0.0);
}

}  // namespace rf::menus
