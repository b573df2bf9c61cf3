// xclick <x> <y>: moves the pointer to the screen point and clicks the left button there through
// the X server's test extension, as a player's mouse would, and returns once the server has
// delivered the click. A window manager that focuses windows on a click holds the pointer
// while it does (a passive grab that freezes it) and hands the click on afterwards: until then
// the server keeps the button's release, and the button stays down.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Whether the server has taken the button's release: none of the buttons is down.
bool buttonsUp(Display* display) {
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xclick <x> <y>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xclick: no display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "xclick: the display has no test extension\n");
        XCloseDisplay(display);
        return 1;
    }
    XTestFakeMotionEvent(display, -1, std::atoi(argv[1]), std::atoi(argv[2]), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    // The window manager answers within a few milliseconds, a busy one later; one that never
    // lets the pointer go is a fault the caller hears of.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!buttonsUp(display)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "xclick: the click was never delivered\n");
            XCloseDisplay(display);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
    return 0;
}
