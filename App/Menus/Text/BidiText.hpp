#pragma once

// The one place where a line's characters are put in the order they are seen: the runs of
// one direction that the Unicode bidirectional algorithm finds, left to right on the screen.
// The drawing of every system-font text and the placement of a field's characters (its caret,
// selection, pointer and character boxes) both read these runs, so what is drawn and where
// the caret stands agree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rf::menus {

// Whether the code point `c` is a letter written right to left (Hebrew, Arabic and their kin).
bool isRightToLeftLetter(char32_t c);

// Whether `text` has a letter written right to left.
bool hasRightToLeft(std::string_view text);

// The direction a line is read in: the menus' own texts read left to right; a field's
// paragraph takes the direction of its first letter that has one, as a desktop's entry does
// (left to right when it has none: `readsRightToLeft`), and so does each of its lines.
enum class LineDirection { leftToRight, rightToLeft };

// Whether the first letter of `paragraph` that has a direction is written right to left.
bool readsRightToLeft(std::string_view paragraph);

// One run of a line's characters at one embedding level, as byte offsets into the line.
struct VisualRun {
    std::size_t start = 0;
    std::size_t end = 0;
    // The bidirectional algorithm's embedding level: even reads left to right, odd right to
    // left. Text read in the line's own direction stands at the line's level (0 or 1); what
    // is embedded stands deeper, so a number inside a run read right to left in a line read
    // left to right stands at 2, and so does a Latin word in a line read right to left.
    std::uint8_t level = 0;
    bool rightToLeft() const { return level % 2 == 1; }
    bool operator==(const VisualRun&) const = default;
};

struct VisualLine {
    // The direction the line is read in.
    bool rightToLeft = false;
    // Every character of the line in exactly one run, the runs from left to right; an empty
    // line has none.
    std::vector<VisualRun> runs;
};

// The runs of `line`, a text without line breaks.
VisualLine visualLine(std::string_view line, LineDirection direction);

// `run` of `line` as its characters stand from left to right: a run written right to left
// has its characters (grapheme clusters) reversed, each letter's marks kept after it, and its
// brackets mirrored; a run written left to right is itself.
std::string runInVisualOrder(std::string_view line, const VisualRun& run);

// The whole of `line` as it stands from left to right: its runs in visual order, one after
// the other.
std::string inVisualOrder(std::string_view line, LineDirection direction);

}  // namespace rf::menus
