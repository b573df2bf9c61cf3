#include "App/Menus/Window/MenuKeyTable.hpp"

#include <array>

namespace rf::menus {

namespace {

// When a row applies: always, or only with the modifiers named (Ctrl: a field's shortcut).
enum class MenuKeyNeeds { nothing, control, controlShift, shift, shiftWithoutControl };

struct MenuKeyRow {
    SDL_Keycode key;
    MenuKeyNeeds needs;
    MenuKey menuKey;
    // The modifiers go with the key (a move that selects, a deletion by word).
    bool passesModifiers;
};

// The first row that applies wins.
constexpr std::array<MenuKeyRow, 21> menuKeyRows{{
    {SDLK_UP, MenuKeyNeeds::nothing, MenuKey::up, true},
    {SDLK_DOWN, MenuKeyNeeds::nothing, MenuKey::down, true},
    {SDLK_LEFT, MenuKeyNeeds::nothing, MenuKey::left, true},
    {SDLK_RIGHT, MenuKeyNeeds::nothing, MenuKey::right, true},
    {SDLK_HOME, MenuKeyNeeds::nothing, MenuKey::home, true},
    {SDLK_END, MenuKeyNeeds::nothing, MenuKey::end, true},
    {SDLK_a, MenuKeyNeeds::control, MenuKey::selectAll, true},
    {SDLK_c, MenuKeyNeeds::control, MenuKey::copy, true},
    {SDLK_x, MenuKeyNeeds::control, MenuKey::cut, true},
    {SDLK_v, MenuKeyNeeds::control, MenuKey::paste, true},
    // Ctrl+Shift+Z and Ctrl+Y do again what Ctrl+Z took back.
    {SDLK_z, MenuKeyNeeds::controlShift, MenuKey::redo, true},
    {SDLK_z, MenuKeyNeeds::control, MenuKey::undo, true},
    {SDLK_y, MenuKeyNeeds::control, MenuKey::redo, true},
    // Shift+Insert pastes and Ctrl+Insert copies, Shift+Delete cuts, as in the desktop's
    // entries.
    {SDLK_INSERT, MenuKeyNeeds::shift, MenuKey::paste, true},
    {SDLK_INSERT, MenuKeyNeeds::control, MenuKey::copy, true},
    {SDLK_DELETE, MenuKeyNeeds::shiftWithoutControl, MenuKey::cut, true},
    {SDLK_DELETE, MenuKeyNeeds::nothing, MenuKey::deleteForward, true},
    {SDLK_BACKSPACE, MenuKeyNeeds::nothing, MenuKey::deleteBackward, true},
    {SDLK_ESCAPE, MenuKeyNeeds::nothing, MenuKey::back, false},
    {SDLK_TAB, MenuKeyNeeds::shift, MenuKey::previous, false},
    {SDLK_TAB, MenuKeyNeeds::nothing, MenuKey::next, false},
}};

bool menuKeyApplies(MenuKeyNeeds needs, KeyModifiers held) {
    switch (needs) {
    case MenuKeyNeeds::nothing:
        return true;
    case MenuKeyNeeds::control:
        return held.control;
    case MenuKeyNeeds::controlShift:
        return held.control && held.shift;
    case MenuKeyNeeds::shift:
        return held.shift;
    case MenuKeyNeeds::shiftWithoutControl:
        return held.shift && !held.control;
    }
    return false;
}

}  // namespace

std::optional<MenuKeyPress> menuKeyOf(SDL_Keycode key, Uint16 modifiers, bool editing) {
    const KeyModifiers held{(modifiers & KMOD_SHIFT) != 0, (modifiers & KMOD_CTRL) != 0};
    // Enter presses; Shift+Enter in a field starts a new line. In a field the space is text.
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        return MenuKeyPress{editing && held.shift ? MenuKey::lineBreak : MenuKey::activate, {}};
    }
    if (key == SDLK_SPACE) {
        if (editing) return std::nullopt;
        return MenuKeyPress{MenuKey::activate, {}};
    }
    for (const MenuKeyRow& row : menuKeyRows) {
        if (row.key != key || !menuKeyApplies(row.needs, held)) continue;
        return MenuKeyPress{row.menuKey, row.passesModifiers ? held : KeyModifiers{}};
    }
    return std::nullopt;
}

std::optional<MenuKey> menuKeyOfButton(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return MenuKey::up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return MenuKey::down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return MenuKey::left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return MenuKey::right;
    case SDL_CONTROLLER_BUTTON_A:
        return MenuKey::activate;
    case SDL_CONTROLLER_BUTTON_B:
        return MenuKey::back;
    default:
        return std::nullopt;
    }
}

}  // namespace rf::menus
