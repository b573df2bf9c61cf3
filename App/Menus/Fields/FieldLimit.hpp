#pragma once

// How much text a field holds, counted as its owner counts it: characters (grapheme clusters,
// as a name's limit counts them) or UTF-16 code units of whole characters (as the support
// description's does); none while `count` is 0. What comes in is cut to the room the text
// leaves before anything else is done with it (`FieldEditor`), so a text of any size costs
// what fits.

#include <cstddef>

namespace rf::menus {

struct FieldLimit {
    enum class Unit { characters, utf16 };
    std::size_t count = 0;
    Unit unit = Unit::characters;
};

}  // namespace rf::menus
