#include "App/Main/tests/WindowFromOutside.hpp"

#include <memory>

// Last: Xlib's macros (None among them) break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace rf::testing_support {

namespace {

// The window's X11 side as SDL holds it: its own connection and the window.
std::optional<SDL_SysWMinfo> windowFromOutsideX11(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return info;
}

struct WindowFromOutsideClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using WindowFromOutsideDisplay = std::unique_ptr<Display, WindowFromOutsideClose>;

// A client of its own on the display the game uses, as a window manager or xdotool is.
WindowFromOutsideDisplay windowFromOutsideConnect() {
    return WindowFromOutsideDisplay(XOpenDisplay(nullptr));
}

}  // namespace

bool resizeFromOutside(SDL_Window* window, int width, int height) {
    const auto x11 = windowFromOutsideX11(window);
    const WindowFromOutsideDisplay display = windowFromOutsideConnect();
    if (!x11 || display == nullptr) return false;
    const ::Window xid = x11->info.x11.window;
    XResizeWindow(display.get(), xid, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display.get(), False);
    XWindowAttributes attributes;
    const bool resized = XGetWindowAttributes(display.get(), xid, &attributes) != 0 &&
                         attributes.width == width && attributes.height == height;
    // The server told SDL's connection of the new size before it answers this round trip:
    // the next look at SDL's event queue finds it.
    XSync(x11->info.x11.display, False);
    return resized;
}

std::optional<WindowHintSize> minimumSizeHint(SDL_Window* window) {
    const auto x11 = windowFromOutsideX11(window);
    const WindowFromOutsideDisplay display = windowFromOutsideConnect();
    if (!x11 || display == nullptr) return std::nullopt;
    // What SDL set reaches the server first.
    XSync(x11->info.x11.display, False);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display.get(), x11->info.x11.window, &hints, &supplied) == 0 ||
        (hints.flags & PMinSize) == 0) {
        return std::nullopt;
    }
    return WindowHintSize{hints.min_width, hints.min_height};
}

}  // namespace rf::testing_support
