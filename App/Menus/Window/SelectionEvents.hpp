#pragma once

// The X server's own word, among SDL's events, that another program took the primary selection
// from the game. SDL's clipboard update says only that the clipboard or the primary selection
// changed hands, and a program that takes the primary selection with the very text the game
// offered leaves nothing else to tell the two apart by. SDL hands on the window system's events
// all or none, one for every X event (two for each pointer motion, the core one and XInput's
// raw one): the menus have them on only while the game offers a primary selection, the only
// time its loss matters. Kept apart from the other units: X's headers define names (None,
// Status, Bool) that no other source should meet.

#include <SDL.h>

namespace rf::menus {

// Has SDL hand on the window system's own events (SDL_SYSWMEVENT), or no longer (it drops those
// still waiting). SDL turns them off when its video starts.
void passWindowSystemEvents(bool pass);

// Whether `event` is the X server's word that the primary selection is no longer the game's:
// another program took it and holds it still. The word may come after the game took the
// selection back (the player selected again before the game read it): then it is old.
bool primarySelectionLost(const SDL_Event& event);

}  // namespace rf::menus
