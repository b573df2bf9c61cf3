#include "App/Main/tests/WindowPicture.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

// Last: Xlib's macros (None among them) break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace rf::testing_support {

std::optional<WindowPicture> windowPicture(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    Display* display = info.info.x11.display;
    XSync(display, False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) {
        return std::nullopt;
    }
    XImage* image =
        XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    WindowPicture picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.rgba.resize(static_cast<std::size_t>(image->width) *
                        static_cast<std::size_t>(image->height) * 4);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * image->width + x) * 4];
            out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return picture;
}

std::filesystem::path writeScreenshot(const WindowPicture& picture, const std::string& name) {
    const auto folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    EXPECT_NE(stbi_write_png(path.c_str(), picture.width, picture.height, 4, picture.rgba.data(),
                             picture.width * 4),
              0)
        << path;
    return path;
}

}  // namespace rf::testing_support
