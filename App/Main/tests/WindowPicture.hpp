#pragma once

// What the X server shows of a window, read back the way a person's screen shows it (after the
// swap, whatever the driver keeps in its own buffers), and written as a PNG.

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace rf::testing_support {

struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // top row first, opaque
};

// None when the window is not an X11 window or cannot be read.
std::optional<WindowPicture> windowPicture(SDL_Window* window);

// Writes the picture to screenshots/<name>.png beside the test binary; the path written.
std::filesystem::path writeScreenshot(const WindowPicture& picture, const std::string& name);

}  // namespace rf::testing_support
