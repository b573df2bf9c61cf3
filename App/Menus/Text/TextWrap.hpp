#pragma once

// Where lines of text break, for the notes and the multi-line field alike: at the places
// Unicode's line breaking rules allow (after a word and the spaces that follow it, between
// Chinese or Japanese characters, never before closing punctuation, between Thai words),
// greedily, each line as long as fits. The spaces at a break hang after their line and take
// no room; a piece with no place to break that is wider than a whole line breaks between its
// characters, so no line is wider than it may be unless a single character is.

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

// The byte offsets within `text` where a new line may start (neither 0 nor the end). Inside a
// run of Thai, where its words meet (`ThaiWords`), as GTK's text layout breaks it.
std::vector<std::size_t> lineBreakOpportunities(std::string_view text);

// `paragraph`, a text without line breaks, in lines no wider than `width`. `advance(piece)` is
// the width of a piece of it on its own; `tracking` is added between two pieces set side by
// side. A line that fits `width` measured whole stays one line, whatever its pieces measured
// apart add up to. An empty paragraph is one empty line.
std::vector<WrappedLine> wrapParagraph(std::string_view paragraph, float width, float tracking,
                                       const std::function<float(std::string_view)>& advance);

}  // namespace rf::menus
