#pragma once

// The X server's own word, among SDL's events, that another program took the primary selection
// from the game. SDL's clipboard update says only that the clipboard or the primary selection
// changed hands, and a program that takes the primary selection with the very text the game
// offered leaves nothing else to tell the two apart by. Kept apart from the other units: X's
// headers define names (None, Status, Bool) that no other source should meet.

#include <SDL.h>

namespace rf::menus {

// Asks SDL to hand on the window system's own events (SDL_SYSWMEVENT), which it turns off
// when its video starts: called after that.
void passWindowSystemEvents();

// Whether `event` is the X server's word that the primary selection is no longer the game's.
bool primarySelectionLost(const SDL_Event& event);

}  // namespace rf::menus
