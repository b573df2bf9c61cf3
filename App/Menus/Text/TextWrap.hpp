#pragma once

// Where lines of text break, for the notes and the multi-line field alike: at the places
// Unicode's line breaking rules allow (after a word and the spaces that follow it, between
// Chinese or Japanese characters, never before closing punctuation), greedily, each line as
// long as fits. The spaces at a break hang after their line and take no room; a piece with no
// place to break that is wider than a whole line breaks between its characters, so no line
// is wider than it may be unless a single character is.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace rf::menus {

// One line of a wrapped paragraph, as byte offsets into it.
struct WrappedLine {
    std::size_t start = 0;
    // The end of what is drawn: the spaces at a break hang after it.
    std::size_t shownEnd = 0;
    // Where the next line starts.
    std::size_t end = 0;
    bool operator==(const WrappedLine&) const = default;
};

// The byte offsets within `text` where a new line may start (neither 0 nor the end).
std::vector<std::size_t> lineBreakOpportunities(std::string_view text);

// The places ICU parts a text at: where a line may break, or where one word gives way to
// another (a dictionary's words in a script written without spaces).
enum class TextBreakKind { line, word };
// The byte offsets within `text` where ICU parts it so (neither 0 nor the end).
std::vector<std::size_t> textBreaks(std::string_view text, TextBreakKind kind);

// `paragraph`, a text without line breaks, in lines no wider than `width`. `advance(piece)` is
// the width of a piece of it on its own; `tracking` is added between two pieces set side by
// side. A line that fits `width` measured whole stays one line, whatever its pieces measured
// apart add up to. An empty paragraph is one empty line.
std::vector<WrappedLine> wrapParagraph(std::string_view paragraph, float width, float tracking,
                                       const std::function<float(std::string_view)>& advance);

}  // namespace rf::menus
