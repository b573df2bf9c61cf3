#pragma once

// Where the words of a text start and end: the one definition of a word that the fields'
// Ctrl+Left and Ctrl+Right, Ctrl+Backspace and Ctrl+Delete and double click, and the word
// boundaries a screen reader asks of a field all read, as a GTK entry's keys and its
// accessible text both read their text layout's word starts and ends (GTK 3's and GTK 4's
// entries measured, gtk_field_reference.py's words beside the menus' tests).
//
// A word is a run of letters and digits (together: "abc123" is one word) with the marks and
// format characters inside it. Any other character ends it: a space, punctuation, a symbol,
// also an apostrophe or a decimal point, so "don't" and "3.14" are two words each. Chinese
// ideographs are letters like any other, so a run of them is one word up to a space or
// punctuation. Where kana meet other letters (hiragana followed by any other letter,
// katakana by one that is neither katakana nor hiragana, a letter of neither script by
// kana), a word ends without another starting there: Ctrl+Right stops there, Ctrl+Left
// goes on to the start of the run. Thai is written without spaces between its words: a run
// of Thai letters and marks is parted where libthai's dictionary finds its words, as GTK's
// text layout parts it (`ThaiWords`), each such place the end of one word and the start of
// the next, while the run stays one word with whatever letters or digits it touches
// ("ใช้Linuxมา"). Lao, Khmer and Myanmar, which a GTK entry does not part by a dictionary,
// stay runs of letters like any other.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace rf::menus {

struct TextWords {
    // Offsets where a word starts and where one ends, ascending. An offset is both only
    // between two Thai words.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    // The text's length, in the offsets' unit.
    std::size_t size = 0;

    bool startsAt(std::size_t offset) const;
    bool endsAt(std::size_t offset) const;
    // The first word end after `offset`, else the text's end: where Ctrl+Right goes.
    std::size_t endAfter(std::size_t offset) const;
    // The last word start before `offset`, else 0: where Ctrl+Left goes.
    std::size_t startBefore(std::size_t offset) const;
    // What a double click with the caret at `offset` selects in a GTK entry: from the last
    // start or end before it (else 0) to the first after it (else the text's end). Inside a
    // word that is the word; at a word's edge, the word and what stands beside it up to the
    // next edge.
    std::pair<std::size_t, std::size_t> around(std::size_t offset) const;
    // What a double click with the caret at `offset` selects in GTK's text view, `text` being
    // the text of these words, its lines apart at line breaks. Inside a word (the last start
    // or end at or before `offset` is a start): from the word's start to its end, and so
    // nothing where one Thai word ends as the next starts. Elsewhere: from the end of the word
    // before (none before: `offset`) to the start of the word after (none after: the text's
    // end), each only on `offset`'s own line, else to the line's start, or its end (from a
    // line break: the next line's end).
    std::pair<std::size_t, std::size_t> aroundInView(std::size_t offset,
                                                     std::string_view text) const;
};

// The words of `utf8`, with offsets in bytes. Bytes that are not UTF-8 end a word.
TextWords textWords(std::string_view utf8);

}  // namespace rf::menus
