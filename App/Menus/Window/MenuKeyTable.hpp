#pragma once

// What SDL's keys and a game controller's buttons are to the menus: one table, so that the
// event glue only passes them on.

#include <SDL.h>

#include <optional>

#include "App/Menus/Control/MenuInput.hpp"

namespace rf::menus {

struct MenuKeyPress {
    MenuKey key = MenuKey::activate;
    KeyModifiers modifiers;
};

// The menus' key for an SDL key held with `modifiers` (SDL's KMOD_ bits), in a text field
// (`editing`) or not; none for a key the menus leave alone (in a field: text, which arrives
// as text input).
std::optional<MenuKeyPress> menuKeyOf(SDL_Keycode key, Uint16 modifiers, bool editing);

// The menus' key for a game controller's button; none for the others.
std::optional<MenuKey> menuKeyOfButton(Uint8 button);

}  // namespace rf::menus
