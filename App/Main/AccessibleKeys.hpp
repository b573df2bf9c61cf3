#pragma once

// The window's keys as assistive technologies know keys: X11's key symbols, hardware codes
// and modifier masks, with the text a key types or else its symbol's name, as GTK hands them
// on. A key that a screen reader consumes (its own commands) goes no further, and neither
// does the text it would have typed. Main thread only.

#include <SDL.h>

#include <cstdint>

#include "App/Accessibility/AccessibilityBridge.hpp"

namespace rf {

class AccessibleKeys final {
public:
    // Reads the window's X11 display for the hardware codes; without one they stay 0.
    explicit AccessibleKeys(SDL_Window* window);

    // Hands a key or text event to the bridge's listeners first; true when the game must
    // not see it.
    bool consumed(const SDL_Event& event, access::AccessibilityBridge& bridge);

    // X11's modifier mask for SDL's modifiers.
    static std::uint32_t modifierMask(Uint16 modifiers);
    // The key as the bridge takes it. Its modifiers are those held before it, as X11 and GTK
    // tell them (SDL's are those after it): a modifier key's own press carries none of its
    // modifier and its release still does. A reader takes a word move told after Ctrl's
    // release for a move by character unless that release carries Control.
    access::AccessibilityBridge::Key describe(const SDL_KeyboardEvent& event) const;

private:
    void* display_ = nullptr;  // the X11 Display
    // The key press before was consumed: its text input is too.
    bool swallowText_ = false;
};

}  // namespace rf
