#pragma once

// Reports three events of one window beside its scene activity: the window becoming key
// (getting the keyboard focus), closing and being minimised. Events of other windows, and of
// any window once the observer has left its own, report nothing. Main thread only.

#include <SDL.h>

#include <functional>

namespace rf {

class WindowLifetimeObserver final {
public:
    std::function<void()> onOpen;
    std::function<void()> onClose;
    std::function<void()> onMinimize;

    // Joins a window, or leaves it with null. A window already visible when joined reports
    // onOpen at once.
    void attach(SDL_Window* window);
    // Takes one event of the main loop.
    void handleEvent(const SDL_Event& event) const;

private:
    Uint32 windowID_ = 0;
};

}  // namespace rf
