// The window's keys as screen readers know them: X11's key symbols, modifier masks and the
// text or symbol name GTK hands on with each key.

#include <X11/keysym.h>
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/Main/AccessibleKeys.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf {
namespace {

SDL_KeyboardEvent keyEvent(Uint32 type, SDL_Keycode key, Uint16 modifiers) {
    SDL_KeyboardEvent event{};
    event.type = type;
    event.keysym.sym = key;
    event.keysym.mod = modifiers;
    event.timestamp = 1234;
    return event;
}

TEST(AccessibleKeys, KeysReadAsTheirSymbolsWithTheirTextOrTheirName) {
    // Without a display: no hardware codes, and the shift level of letters only.
    const AccessibleKeys keys(nullptr);
    struct Case {
        SDL_Keycode key;
        Uint16 modifiers;
        std::uint32_t symbol;
        const char* text;
    };
    const std::vector<Case> cases{
        {SDLK_TAB, KMOD_NONE, XK_Tab, "Tab"},
        {SDLK_TAB, KMOD_LSHIFT, XK_ISO_Left_Tab, "ISO_Left_Tab"},
        {SDLK_a, KMOD_NONE, XK_a, "a"},
        {SDLK_a, KMOD_LSHIFT, XK_A, "A"},
        {SDLK_SPACE, KMOD_NONE, XK_space, "space"},
        {SDLK_RETURN, KMOD_NONE, XK_Return, "Return"},
        {SDLK_INSERT, KMOD_NONE, XK_Insert, "Insert"},
        {SDLK_KP_ENTER, KMOD_NONE, XK_KP_Enter, "KP_Enter"},
        {SDLK_KP_0, KMOD_NONE, XK_KP_Insert, "KP_Insert"},
        {SDLK_KP_8, KMOD_NUM, XK_KP_8, "KP_8"},
        {SDLK_KP_8, KMOD_NONE, XK_KP_Up, "KP_Up"},
        {SDLK_F5, KMOD_NONE, XK_F5, "F5"},
        {SDLK_APPLICATION, KMOD_NONE, XK_Menu, "Menu"},
        // A Latin-1 letter of a layout that has one types it, in UTF-8.
        {static_cast<SDL_Keycode>(0xE9), KMOD_NONE, XK_eacute, "\u00E9"},
        {static_cast<SDL_Keycode>(0xFF), KMOD_NONE, XK_ydiaeresis, "\u00FF"},
        {SDLK_LCTRL, KMOD_NONE, XK_Control_L, "Control_L"},
        {SDLK_UNKNOWN, KMOD_NONE, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto key = keys.describe(keyEvent(SDL_KEYDOWN, c.key, c.modifiers));
        EXPECT_TRUE(key.pressed);
        EXPECT_EQ(key.symbol, c.symbol);
        EXPECT_EQ(key.text, c.text);
        EXPECT_EQ(key.code, 0);
        EXPECT_EQ(key.milliseconds, 1234u);
    }
    EXPECT_FALSE(keys.describe(keyEvent(SDL_KEYUP, SDLK_a, KMOD_NONE)).pressed);
}

// SDL tells the modifiers after the event, X11 and GTK those before it (Shift 1, Control 4,
// Mod4 64).
TEST(AccessibleKeys, AKeyCarriesTheModifiersHeldBeforeIt) {
    const AccessibleKeys keys(nullptr);
    struct Case {
        const char* what;
        Uint32 type;
        SDL_Keycode key;
        Uint16 modifiers;
        std::uint32_t mask;
    };
    const std::vector<Case> cases{
        {"Ctrl pressed", SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL, 0},
        {"Right with Ctrl", SDL_KEYDOWN, SDLK_RIGHT, KMOD_LCTRL, 4},
        {"Ctrl let go", SDL_KEYUP, SDLK_LCTRL, KMOD_NONE, 4},
        {"the right Ctrl pressed", SDL_KEYDOWN, SDLK_RCTRL, KMOD_RCTRL, 0},
        {"the right Ctrl let go", SDL_KEYUP, SDLK_RCTRL, KMOD_NONE, 4},
        {"Shift pressed with the other Ctrl", SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT | KMOD_RCTRL,
         4},
        {"one Shift let go, the other held", SDL_KEYUP, SDLK_RSHIFT, KMOD_LSHIFT, 1},
        {"Alt pressed", SDL_KEYDOWN, SDLK_RALT, KMOD_RALT, 0},
        {"Super let go", SDL_KEYUP, SDLK_LGUI, KMOD_NONE, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys.describe(keyEvent(c.type, c.key, c.modifiers)).modifiers, c.mask) << c.what;
    }
}

TEST(AccessibleKeys, ModifiersBecomeX11sMask) {
    EXPECT_EQ(AccessibleKeys::modifierMask(KMOD_NONE), 0u);
    EXPECT_EQ(AccessibleKeys::modifierMask(KMOD_RSHIFT), 1u);
    EXPECT_EQ(AccessibleKeys::modifierMask(KMOD_CAPS), 2u);
    EXPECT_EQ(AccessibleKeys::modifierMask(KMOD_LCTRL | KMOD_LALT), 4u | 8u);
    EXPECT_EQ(AccessibleKeys::modifierMask(KMOD_NUM | KMOD_LGUI), 16u | 64u);
}

// A key a screen reader takes on its press takes the text it types with it; any other text,
// the next key's or what an input method hands over on its own, is the player's, also after a
// key whose release alone the reader kept.
TEST(AccessibleKeys, TheTextOfAKeyGoesWithItWhereAScreenReaderTookItsPress) {
    menus::testing_support::MenuHarness h;
    access::AccessibilityBridge::Host host;
    host.menus = h.menus.get();
    host.title = "Rumblefield";
    auto bridge = access::AccessibilityBridge::start(host, access::AccessibilityBridge::Bus::none);
    ASSERT_NE(bridge, nullptr);
    // What the reader keeps: "press a", "release Insert"...
    static const std::set<std::string> kept{"press a", "release a", "release Insert"};
    const AtkKeySnoopFunc reader = [](AtkKeyEventStruct* event, gpointer) -> gint {
        const std::string heard =
            std::string(event->type == ATK_KEY_EVENT_PRESS ? "press " : "release ") + event->string;
        return kept.count(heard) != 0 ? TRUE : FALSE;
    };
    const guint id = atk_add_key_event_listener(reader, nullptr);
    ASSERT_NE(id, 0u);

    AccessibleKeys keys(nullptr);
    const auto key = [](Uint32 type, SDL_Keycode code) {
        SDL_Event event{};
        event.key = keyEvent(type, code, KMOD_NONE);
        return event;
    };
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    const struct {
        const char* what;
        SDL_Event event;
        bool consumed;
    } rows[] = {
        {"a pressed", key(SDL_KEYDOWN, SDLK_a), true},
        {"the text of a", text, true},
        {"a let go", key(SDL_KEYUP, SDLK_a), true},
        {"an input method's text", text, false},
        {"Insert pressed", key(SDL_KEYDOWN, SDLK_INSERT), false},
        {"Insert let go", key(SDL_KEYUP, SDLK_INSERT), true},
        {"an input method's text after Insert", text, false},
        {"b pressed", key(SDL_KEYDOWN, SDLK_b), false},
        {"the text of b", text, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(keys.consumed(row.event, *bridge), row.consumed) << row.what;
    }
    atk_remove_key_event_listener(id);
}

}  // namespace
}  // namespace rf
