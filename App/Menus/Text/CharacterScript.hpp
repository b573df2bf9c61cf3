#pragma once

// The script a character belongs to, as Unicode's Script property gives it: what a line is
// itemised by, which font language a character asks for, where Thai words are looked for,
// whether a broken word shows a hyphen, and which runs the caret's own stops apply to.

#include <unicode/uscript.h>
#include <unicode/utypes.h>

namespace rf::menus {

// The script of `c`; USCRIPT_COMMON for a value that is no code point (as U8_NEXT gives for a
// malformed sequence).
UScriptCode scriptOf(UChar32 c);

}  // namespace rf::menus
