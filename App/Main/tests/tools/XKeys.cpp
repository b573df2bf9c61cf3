// xkeys <key>[+<key>...]: presses the keys in order and lets them go in reverse, through the X
// server's test extension, as a player's keyboard would: "ctrl+q" holds Control while Q is
// typed. The keys go to the window that has the keyboard focus on the current display.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

KeySym keySymOf(const std::string& name) {
    if (name == "ctrl") return XK_Control_L;
    if (name == "shift") return XK_Shift_L;
    if (name == "alt") return XK_Alt_L;
    return XStringToKeysym(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xkeys <key>[+<key>...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xkeys: no display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "xkeys: the display has no test extension\n");
        XCloseDisplay(display);
        return 1;
    }
    std::vector<KeyCode> codes;
    const std::string combination = argv[1];
    std::size_t start = 0;
    while (start <= combination.size()) {
        const std::size_t end = std::min(combination.find('+', start), combination.size());
        const std::string name = combination.substr(start, end - start);
        const KeySym symbol = keySymOf(name);
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) {
            std::fprintf(stderr, "xkeys: no key \"%s\" on this keyboard\n", name.c_str());
            XCloseDisplay(display);
            return 1;
        }
        codes.push_back(code);
        start = end + 1;
    }
    for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, 10);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
