#pragma once

// The game's window as another X client meets it: resized by that client with no window
// manager in between (so SDL's own clamp to the minimum size never runs), and the size hints a
// window manager would read from it.

#include <SDL.h>

#include <optional>

namespace rf::testing_support {

struct WindowHintSize {
    int width = 0;
    int height = 0;
};

// Asks the X server, through a connection of its own, to give `window` this size; true once
// the server has done so. SDL hears of it as of any resize, through its event queue.
bool resizeFromOutside(SDL_Window* window, int width, int height);

// The minimum size in the window's WM_NORMAL_HINTS, as a window manager reads it through a
// connection of its own; none when the window carries no minimum.
std::optional<WindowHintSize> minimumSizeHint(SDL_Window* window);

}  // namespace rf::testing_support
