/*
 * Turns SDL key events into the key records an assistive-technology bridge takes: X11 key symbols,
 * hardware codes from the window's X11 display, X11 modifier masks and the text a key types or
 * else its symbol's name. describe builds one record; it finds the unshifted symbol through the
 * named-key and keypad tables, applies the layout's shift level when a display is known, and
 * reports the modifiers held before the event. consumed offers each key event to the bridge and
 * remembers whether a press was taken, so that the text input following it is dropped too.
 */
#include "App/Main/AccessibleKeys.hpp"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

#include "Logging/AsciiCharacters.hpp"

namespace rf {

namespace {

// SDL's keys that are no character, with their key symbols.
constexpr std::array<std::pair<SDL_Keycode, std::uint32_t>, 46> namedKeys{{
    {SDLK_RETURN, XK_Return},
    {SDLK_ESCAPE, XK_Escape},
    {SDLK_BACKSPACE, XK_BackSpace},
    {SDLK_TAB, XK_Tab},
    {SDLK_DELETE, XK_Delete},
    {SDLK_INSERT, XK_Insert},
    {SDLK_HOME, XK_Home},
    {SDLK_END, XK_End},
    {SDLK_PAGEUP, XK_Page_Up},
    {SDLK_PAGEDOWN, XK_Page_Down},
    {SDLK_LEFT, XK_Left},
    {SDLK_RIGHT, XK_Right},
    {SDLK_UP, XK_Up},
    {SDLK_DOWN, XK_Down},
    {SDLK_F1, XK_F1},
    {SDLK_F2, XK_F2},
    {SDLK_F3, XK_F3},
    {SDLK_F4, XK_F4},
    {SDLK_F5, XK_F5},
    {SDLK_F6, XK_F6},
    {SDLK_F7, XK_F7},
    {SDLK_F8, XK_F8},
    {SDLK_F9, XK_F9},
    {SDLK_F10, XK_F10},
    {SDLK_F11, XK_F11},
    {SDLK_F12, XK_F12},
    {SDLK_LSHIFT, XK_Shift_L},
    {SDLK_RSHIFT, XK_Shift_R},
    {SDLK_LCTRL, XK_Control_L},
    {SDLK_RCTRL, XK_Control_R},
    {SDLK_LALT, XK_Alt_L},
    {SDLK_RALT, XK_Alt_R},
    {SDLK_LGUI, XK_Super_L},
    {SDLK_RGUI, XK_Super_R},
    {SDLK_CAPSLOCK, XK_Caps_Lock},
    {SDLK_NUMLOCKCLEAR, XK_Num_Lock},
    {SDLK_SCROLLLOCK, XK_Scroll_Lock},
    {SDLK_PRINTSCREEN, XK_Print},
    {SDLK_PAUSE, XK_Pause},
    {SDLK_APPLICATION, XK_Menu},
    {SDLK_KP_ENTER, XK_KP_Enter},
    {SDLK_KP_DIVIDE, XK_KP_Divide},
    {SDLK_KP_MULTIPLY, XK_KP_Multiply},
    {SDLK_KP_MINUS, XK_KP_Subtract},
    {SDLK_KP_PLUS, XK_KP_Add},
    {SDLK_SPACE, XK_space},
}};

// The keypad's digits: with Num Lock, digits; without, the moves printed under them, which
// screen readers use for reviewing (KP_Insert is Orca's other modifier).
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 11> keypad{{
    {XK_KP_0, XK_KP_Insert},
    {XK_KP_1, XK_KP_End},
    {XK_KP_2, XK_KP_Down},
    {XK_KP_3, XK_KP_Page_Down},
    {XK_KP_4, XK_KP_Left},
    {XK_KP_5, XK_KP_Begin},
    {XK_KP_6, XK_KP_Right},
    {XK_KP_7, XK_KP_Home},
    {XK_KP_8, XK_KP_Up},
    {XK_KP_9, XK_KP_Page_Up},
    {XK_KP_Decimal, XK_KP_Delete},
}};

// Maps a keypad key to the symbol for its Num Lock state; 0 for any key that is not a keypad digit
// or the decimal point.
std::uint32_t keypadSymbol(SDL_Keycode key, bool numLock) {
    std::size_t index = 0;
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        // SDL's keypad 1 to 9 are consecutive, so SDLK_KP_7 gives index 7, the row for KP_7 or
        // KP_Home.
        index = static_cast<std::size_t>(key - SDLK_KP_1) + 1;
    } else if (key == SDLK_KP_0) {
        index = 0;
    } else if (key == SDLK_KP_PERIOD) {
        index = 10;
    } else {
        return 0;
    }
    return numLock ? keypad[index].first : keypad[index].second;
}

// Printable ASCII without space (0x21 to 0x7e) and Latin-1 from 0xa0 to 0xff. These symbols equal
// their code points, so their text is the character itself. Space is left out, so it is sent by
// its symbol's name.
bool typesCharacter(std::uint32_t symbol) {
    return (symbol > 0x20 && symbol < 0x7f) || (symbol >= 0xa0 && symbol <= 0xff);
}

// Writes only one or two bytes, which covers every value typesCharacter accepts; for example, 0xe9
// becomes 0xC3 0xA9.
std::string utf8(std::uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    return out;
}

// The key symbol of an SDL key with these modifiers, before the keyboard layout's shift
// level is applied; 0 for keys that have none.
std::uint32_t baseSymbol(SDL_Keycode key, Uint16 modifiers) {
    // The named keys are checked first, so Space, Tab and the modifiers never reach the character
    // case below.
    for (const auto& [sdl, symbol] : namedKeys) {
        if (sdl == key) return symbol;
    }
    // Num Lock is read from SDL's state after the event, which for a keypad digit is the same as
    // before it.
    if (const std::uint32_t symbol = keypadSymbol(key, (modifiers & KMOD_NUM) != 0)) {
        return symbol;
    }
    // The characters of the keys, as SDL names them, are Latin-1 key symbols.
    if (key > 0x20 && key < 0x100 && key != 0x7f) return static_cast<std::uint32_t>(key);
    return 0;
}

// The modifier a key is itself, else none. The locks are left as SDL keeps them.
Uint16 ownModifier(SDL_Keycode key) {
    switch (key) {
    case SDLK_LSHIFT:
        return KMOD_LSHIFT;
    case SDLK_RSHIFT:
        return KMOD_RSHIFT;
    case SDLK_LCTRL:
        return KMOD_LCTRL;
    case SDLK_RCTRL:
        return KMOD_RCTRL;
    case SDLK_LALT:
        return KMOD_LALT;
    case SDLK_RALT:
        return KMOD_RALT;
    case SDLK_LGUI:
        return KMOD_LGUI;
    case SDLK_RGUI:
        return KMOD_RGUI;
    default:
        return KMOD_NONE;
    }
}

// SDL's modifiers after the event as they were before it.
Uint16 heldBefore(const SDL_KeyboardEvent& event) {
    // Pressing Left Shift arrives with KMOD_LSHIFT already set, and masking it out gives the state
    // before. Releasing Left Ctrl arrives without KMOD_LCTRL, and adding it back gives the state
    // before.
    const Uint16 own = ownModifier(event.keysym.sym);
    return event.type == SDL_KEYDOWN ? static_cast<Uint16>(event.keysym.mod & ~own)
                                     : static_cast<Uint16>(event.keysym.mod | own);
}

}  // namespace

AccessibleKeys::AccessibleKeys(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo only fills info when its version field is set first. On any other video
    // subsystem display_ stays null.
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
        display_ = info.info.x11.display;
    }
}

// Either side's key sets the mask, since SDL's combined flags cover left and right. Alt, Num Lock
// and Super use the usual X11 bits Mod1, Mod2 and Mod4.
std::uint32_t AccessibleKeys::modifierMask(Uint16 modifiers) {
    std::uint32_t mask = 0;
    if ((modifiers & KMOD_SHIFT) != 0) mask |= ShiftMask;
    if ((modifiers & KMOD_CAPS) != 0) mask |= LockMask;
    if ((modifiers & KMOD_CTRL) != 0) mask |= ControlMask;
    if ((modifiers & KMOD_ALT) != 0) mask |= Mod1Mask;
    if ((modifiers & KMOD_NUM) != 0) mask |= Mod2Mask;
    if ((modifiers & KMOD_GUI) != 0) mask |= Mod4Mask;
    return mask;
}

access::AccessibilityBridge::Key AccessibleKeys::describe(const SDL_KeyboardEvent& event) const {
    const Uint16 mod = event.keysym.mod;
    access::AccessibilityBridge::Key key;
    key.pressed = event.type == SDL_KEYDOWN;
    // The state before the event is passed to modifierMask, so a modifier key's own press carries
    // none of its own bit.
    key.modifiers = modifierMask(heldBefore(event));
    key.milliseconds = event.timestamp;
    std::uint32_t symbol = baseSymbol(event.keysym.sym, mod);
    auto* display = static_cast<Display*>(display_);
    if (display != nullptr && symbol != 0) {
        // XKeysymToKeycode gives 0 when the layout has no key for the symbol, and then no shifted
        // lookup is made.
        key.code = static_cast<std::uint16_t>(XKeysymToKeycode(display, symbol));
        // The layout's shifted symbol: Shift+1 is "exclam" on one keyboard, another elsewhere.
        if (key.code != 0 && typesCharacter(symbol) && (mod & KMOD_SHIFT) != 0) {
            // Group 0, shift level 1 is the symbol the layout puts on that key with Shift.
            const KeySym shifted = XkbKeycodeToKeysym(display, key.code, 0, 1);
            if (shifted != NoSymbol) symbol = static_cast<std::uint32_t>(shifted);
        }
    } else if (symbol < 0x80 && (mod & (KMOD_SHIFT | KMOD_CAPS)) != 0) {
        // Without a display the layout is unknown, so only ASCII is uppercased, for both Shift and
        // Caps Lock.
        symbol = static_cast<unsigned char>(Ascii::toUpper(static_cast<char>(symbol)));
    }
    // X11 reports Shift+Tab as ISO_Left_Tab, and the record follows it.
    if (symbol == XK_Tab && (mod & KMOD_SHIFT) != 0) symbol = XK_ISO_Left_Tab;
    key.symbol = symbol;
    if (typesCharacter(symbol)) {
        key.text = utf8(symbol);
    } else if (symbol != 0) {
        // Keys with no character, Space among them, send their symbol's name as text; a symbol of
        // 0 sends no text.
        if (const char* name = XKeysymToString(symbol)) key.text = name;
    }
    return key;
}

bool AccessibleKeys::consumed(const SDL_Event& event, access::AccessibilityBridge& bridge) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool taken = bridge.keyEvent(describe(event.key));
        // Only a press sets the flag. A release leaves it alone, so the text that follows a press
        // is judged by that press.
        if (event.type == SDL_KEYDOWN) swallowText_ = taken;
        return taken;
    }
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        // At most one text or editing event is dropped for each consumed press, because the flag
        // is cleared straight after.
        if (!swallowText_) return false;
        swallowText_ = false;
        return true;
    default:
        return false;
    }
}

}  // namespace rf
