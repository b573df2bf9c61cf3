#pragma once

// Where a caret may stand in a text, and what Backspace takes back, as GTK's text layout
// (Pango 1.50) allows them in an entry or text view: between its grapheme clusters as Unicode
// defines them without the conjunct rule, so that a Hindi writer stops inside "क्ष" (क्|ष) and
// "त्रि" (त्|रि), as GTK's cursor positions stop; with the desktop's own exceptions: Thai
// and Lao SARA AM start a stop of their own; in a run of a script of India a joiner binds the
// characters on either side of it (and where a virama follows it, the letter after the virama
// too); in a run of Sinhala a virama and a joiner bind the consonant after them into one
// ligature (so "sri", ශ ් ZWJ ර ී, is one stop), and where they make none a stop stands after
// a virama. A caret inside a stop (a reader may put one there) is no stop: the keys move on
// from it to the next stop.
//
// Backspace after a cluster of most scripts takes back only its last character (of the
// cluster decomposed), the mark typed last, as a writer of Thai, Devanagari or Arabic mends a
// syllable; after a cluster whose base is Latin, Greek, Cyrillic, kana, a Hangul syllable or
// an emoji (and a few precomposed Indic and Arabic letters) it takes the whole cluster. What
// counts as a character for a name's limit is another matter (`text::graphemeCount`).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rf::menus {

// The byte offsets where a caret may stand in `utf8`, ascending: 0, the end of each stop, and
// the text's end (which is 0 for an empty text). Bytes that are not UTF-8 stand alone.
std::vector<std::size_t> caretStops(std::string_view utf8);

// What Backspace leaves of `part`, the text from the stop before the caret to the caret, with
// `following` after the caret: nothing, or, where Backspace takes back one character, the part
// decomposed without its last. It takes one character where the caret stands at a boundary
// of Unicode's clusters, where the desktop decides what Backspace takes by the cluster, and
// the part's writers mend it so; else (at a stop only the desktop's own rules make, after a
// Sinhala virama before a mark, or inside a cluster, where a reader put the caret) the whole
// part. So from inside a character after a joiner, the joiner alone goes.
std::string afterBackspace(std::string_view part, std::string_view following = {});

}  // namespace rf::menus
