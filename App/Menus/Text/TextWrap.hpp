#pragma once

// Where lines of text break, for the notes and the multi-line field alike: at the places
// Unicode's line breaking rules allow (after a word and the spaces that follow it, between
// Chinese or Japanese characters, never before closing punctuation, between Thai words),
// greedily, each line as long as fits. A line's last character, where it is white space (a
// space of any width, a no-break space too), hangs after it and takes no room; white space
// before it takes its room, and white space that does not fit breaks between its characters
// too, what does not fit starting the next line. A piece with no place to break that is wider
// than a whole line breaks between its characters, so no line is wider than it may be unless
// a single character is; a white space character where it breaks so hangs after the line
// before it. Where it breaks
// so inside a word, the line shows a hyphen after it, as the desktop's text layout hyphenates:
// after a letter (the marks over it too) of a script written with spaces between words (not after a
// hyphen, a digit or punctuation, nor in Chinese, Japanese or Korean), never before a space; the
// hyphen must fit on the line too. A line broken after a soft hyphen shows the hyphen it stands
// for; a no-break space holds the words on either side of it together.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace rf::menus {

// One line of a wrapped paragraph, as byte offsets into it.
struct WrappedLine {
    std::size_t start = 0;
    // The end of what is drawn: the white space character at a break hangs after it.
    std::size_t shownEnd = 0;
    // Where the next line starts.
    std::size_t end = 0;
    // It ends inside a word and shows a hyphen after it (which is not in the text).
    bool hyphen = false;
    bool operator==(const WrappedLine&) const = default;
};

// The byte offsets within `text` where a new line may start (neither 0 nor the end). Inside a
// run of Thai, where its words meet (`ThaiWords`), as GTK's text layout breaks it.
std::vector<std::size_t> lineBreakOpportunities(std::string_view text);

// Whether a line broken at `at` inside a word of `text` shows a hyphen after it.
bool breakShowsHyphen(std::string_view text, std::size_t at);

// `paragraph`, a text without line breaks, in lines no wider than `width`. `advance(piece)` is
// the width of a piece of it on its own, `hyphenated(piece)` its width shown with a hyphen
// after it (none without it: no hyphens); `tracking` is added between two pieces set side by
// side. A line that fits `width` measured whole stays one line, whatever its pieces measured
// apart add up to. A tab's advance reaches to a tab stop counted from where it is measured
// from: in a paragraph that holds one, every line is measured whole from its start. An empty
// paragraph is one empty line.
std::vector<WrappedLine> wrapParagraph(
    std::string_view paragraph, float width, float tracking,
    const std::function<float(std::string_view)>& advance,
    const std::function<float(std::string_view)>& hyphenated = {});

}  // namespace rf::menus
