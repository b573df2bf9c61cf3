/*
 * Connects MenuOverlay to the screen-overlay calls: draw stores the view size and updates the
 * menus with the clock's time, input the menus take updates them again at once, and drawing over
 * the arena uses the last stored size, skipping it while either side is zero.
 */
#include "App/Menus/MenuScreenOverlay.hpp"

namespace rf::menus {

MenuScreenOverlay::MenuScreenOverlay(AppModel& app, std::function<double()> clock)
    : overlay_(std::make_unique<MenuOverlay>(app)), clock_(std::move(clock)) {}

void MenuScreenOverlay::draw(const AppModel&, ViewSize size, std::vector<HUDShape>&) {
    size_ = size;
    overlay_->update(size, clock_());
}

bool MenuScreenOverlay::handleEvent(AppModel&, const SDL_Event& event) {
    const bool taken = overlay_->handleEvent(event);
    // Input can change what shows before the next frame is drawn.
    if (taken) overlay_->update(size_, clock_());
    return taken;
}

void MenuScreenOverlay::renderOverArena(int pixelWidth, int pixelHeight) {
    if (size_.width <= 0 || size_.height <= 0) return;
    overlay_->render(size_, pixelWidth, pixelHeight);
}

void MenuScreenOverlay::pointerCaptured() { overlay_->captureStarted(); }

std::optional<double> MenuScreenOverlay::nextChange() const {
    return overlay_->controller().nextChange();
}

}  // namespace rf::menus
