/*
 * Routes the attached window's SDL window events, matched by its ID, to the three callbacks; an ID
 * of zero stands for no window.
 */
#include "App/Main/WindowLifetimeObserver.hpp"

namespace rf {

void WindowLifetimeObserver::attach(SDL_Window* window) {
    // Zero on leaving, which makes handleEvent ignore every event that follows.
    windowID_ = window != nullptr ? SDL_GetWindowID(window) : 0;
    if (window == nullptr) return;
    const Uint32 flags = SDL_GetWindowFlags(window);
    // Reports onOpen at once only for a window shown, not hidden and not minimised.
    const bool visible = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0 &&
                         (flags & SDL_WINDOW_MINIMIZED) == 0;
    if (visible && onOpen) onOpen();
}

void WindowLifetimeObserver::handleEvent(const SDL_Event& event) const {
    if (windowID_ == 0 || event.type != SDL_WINDOWEVENT || event.window.windowID != windowID_) {
        return;
    }
    const std::function<void()>* callback = nullptr;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        callback = &onOpen;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        callback = &onClose;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        callback = &onMinimize;
        break;
    default:
        return;
    }
    // An unset callback is skipped.
    if (*callback) (*callback)();
}

}  // namespace rf
