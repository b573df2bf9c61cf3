#pragma once

// The menus' input in their own terms, whatever device it came from: the keys the menus and
// their text fields know, with the modifiers held, and one layer of what shows with where it
// stands in the window.

#include <algorithm>
#include <string>

#include "App/Menus/Kit/MenuLayout.hpp"

namespace rf::menus {

enum class MenuKey {
    next,
    previous,
    up,
    down,
    left,
    right,
    activate,
    back,
    deleteBackward,
    lineBreak,  // a new line in a multi-line field
    // Keys that only a text field takes.
    deleteForward,
    home,
    end,
    selectAll,
    copy,
    cut,
    paste,
    undo,
    redo,
};

// The modifier keys held with a key.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
};

// One layer of what shows, bottom first: the screen, the join requests, the sheet.
struct MenuLayer {
    std::string name;
    Node root;
    ScreenGeometry geometry;
    bool modal = false;
    // Part of the account and support sheet (the sheet or a dialog over it).
    bool sheet = false;
    // Where the window the layer stands in starts, in points from the window's top: a screen
    // under the join requests' cards scales and scrolls in the space below them, is cut off
    // there and takes the pointer only there.
    float top = 0;

    // The part of a window of `size` where the layer shows: all of it below `top`. What lies
    // outside it is not seen, though it may be laid out there (scrolled away, or cut off under
    // the cards).
    Rect window(ViewSize size) const {
        const auto height = static_cast<float>(size.height);
        return {0, top, static_cast<float>(size.width), std::max(height - top, 0.0f)};
    }
};

}  // namespace rf::menus
