#pragma once

// Where characters, words, sentences and lines of a field's text begin and end, as a screen
// reader asks for them (AT-SPI's text boundaries): the unit at an offset, before it and after
// it. Offsets count characters (Unicode code points), as AT-SPI's do. There is one word for
// the keys and the readers: the menus' `TextWords` (App/Menus/Text/TextWords.hpp), whose
// starts and ends the field's Ctrl+Left and Ctrl+Right move to, here counted in characters,
// with the spans a GTK entry's accessible text gives from the same starts and ends. A
// sentence ends after ".", "!" or "?" followed by a space or the end; a paragraph ends at a
// line break. A line is one the field draws (`LineStarts`), read as GTK 3's text view reads
// its display lines: from its start to the next line's (from starts); from the end of the
// line before to its own end (from ends), where a line that another follows ends a character
// before the next one starts (after a wrapped line's space, before a line break) and the
// last ends at the text's end; a label's and a note's lines as GTK 3's label reads the rows
// Pango drew of it (`LineReading`).

#include <cstddef>
#include <string_view>
#include <vector>

namespace rf::access {

enum class TextUnit { character, word, sentence, line, paragraph };

// Where the lines a text is drawn in start, in characters, ascending, the first at 0 (a
// multi-line field's rows as it wraps them); a final line break opens a line of its own at the
// text's end. None: the text is one line.
using LineStarts = std::vector<int>;

// How a text's lines are read: as GTK 3's text view reads its display lines (a multi-line
// field's), or as GTK 3's label reads the rows Pango drew of it (a note's): there an offset
// where a wrapped row starts is the end of the row before, and a line that another follows
// ends where the next starts, or before the line break that ends it.
enum class LineReading { textView, label };

// Units measured from their starts include what follows them up to the next start (a word
// with its trailing spaces, a line with its line break); from their ends, what precedes them.
enum class TextEdge { start, end };

// A character offset as a byte offset into `utf8`, cut to the text; and a byte offset as the
// character it stands in (a byte inside a character counts as that character's start).
std::size_t byteOfCharacter(std::string_view utf8, int offset);
int characterOfByte(std::string_view utf8, std::size_t byte);

struct TextSpan {
    int start = 0;
    int end = 0;
    bool operator==(const TextSpan&) const = default;
};

// The unit that holds `offset`. At the very end of the text, the last unit, unless the text
// ends with a line break that opens an empty line or paragraph, or, for words measured from
// their ends, with a word (an empty span there, as GTK gives). `lines`: where the lines start,
// for the line unit.
TextSpan spanAt(std::string_view utf8, int offset, TextUnit unit, TextEdge edge,
                const LineStarts& lines = {}, LineReading reading = LineReading::textView);
// The unit before, or an empty span at 0.
TextSpan spanBefore(std::string_view utf8, int offset, TextUnit unit, TextEdge edge,
                    const LineStarts& lines = {}, LineReading reading = LineReading::textView);
// The unit after, or an empty span at the end.
TextSpan spanAfter(std::string_view utf8, int offset, TextUnit unit, TextEdge edge,
                   const LineStarts& lines = {}, LineReading reading = LineReading::textView);

}  // namespace rf::access
