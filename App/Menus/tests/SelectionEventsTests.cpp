// The X server's word among SDL's events that the game lost a selection, read against who holds
// the primary selection on the X server at the moment it is read. Kept apart from the other
// tests' batches, as SelectionEvents.cpp is: X's headers define names (None, Status, Bool).

#include "App/Menus/Window/SelectionEvents.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

// After the test framework, whose names X's would take.
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace rf::menus {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

// A selection that `window` had, cleared: the event SDL hands on for it.
struct ClearedSelection {
    SDL_SysWMmsg message{};
    SDL_Event event{};

    ClearedSelection(Display* display, Window window, Atom selection) {
        SDL_VERSION(&message.version);
        message.subsystem = SDL_SYSWM_X11;
        XSelectionClearEvent& clear = message.msg.x11.event.xselectionclear;
        clear.type = SelectionClear;
        clear.display = display;
        clear.window = window;
        clear.selection = selection;
        clear.time = CurrentTime;
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &message;
    }
};

// Only the primary selection's clearing is its loss, and only while another program holds it:
// the clipboard's clearing is none, whoever holds the primary selection, and so is a word that
// comes after the game took the primary selection back.
TEST(SelectionEvents, OnlyThePrimarySelectionHeldByAnotherProgramIsLost) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window game = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Window other = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    struct Row {
        const char* what;
        Atom cleared;
        Window holdsPrimary;
        bool lost;
    };
    const Row rows[] = {
        {"the primary selection, another program's now", XA_PRIMARY, other, true},
        {"the primary selection, the game's again", XA_PRIMARY, game, false},
        {"the clipboard, the primary selection another program's", clipboard, other, false},
        {"the clipboard, the primary selection still the game's", clipboard, game, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        XSetSelectionOwner(display, XA_PRIMARY, row.holdsPrimary, CurrentTime);
        XSync(display, False);
        ASSERT_EQ(XGetSelectionOwner(display, XA_PRIMARY), row.holdsPrimary);
        const ClearedSelection word(display, game, row.cleared);
        EXPECT_EQ(primarySelectionLost(word.event), row.lost);
    }
    // Another event of SDL's is none.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(primarySelectionLost(key));
    XDestroyWindow(display, other);
    XDestroyWindow(display, game);
    XCloseDisplay(display);
}

#endif

}  // namespace
}  // namespace rf::menus
