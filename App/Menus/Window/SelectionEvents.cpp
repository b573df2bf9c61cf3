#include "App/Menus/Window/SelectionEvents.hpp"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace rf::menus {

void passWindowSystemEvents(bool pass) {
    SDL_EventState(SDL_SYSWMEVENT, pass ? SDL_ENABLE : SDL_DISABLE);
}

bool primarySelectionLost(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XSelectionClearEvent& clear = event.syswm.msg->msg.x11.event.xselectionclear;
    if (clear.type != SelectionClear || clear.selection != XA_PRIMARY) return false;
    // Asked on SDL's own connection, so after a claim of the game's that it has not sent yet.
    return XGetSelectionOwner(clear.display, XA_PRIMARY) != clear.window;
#else
    (void)event;
    return false;
#endif
}

}  // namespace rf::menus
