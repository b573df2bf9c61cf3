#pragma once

// Where the characters of a text field stand: its rows (one for a one-line field, wrapped
// lines for a multi-line one) and, for every character (grapheme cluster), its box on its
// row, the runs written right to left in the order they are seen. A paragraph reads in the
// direction of its first letter that has one, as a desktop's entry reads it, and one read
// right to left stands at the field's right edge. The caret, the selection, the pointer, the
// keys that move by what is on screen, a screen reader's character boxes and the drawing all
// read this one placement, so they agree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "App/Menus/Text/TextMeasure.hpp"

namespace rf::menus {

// One row of a field's text, as byte offsets.
struct FieldRow {
    std::size_t start = 0;
    // The end of what is drawn: the spaces where a line wraps and a line break hang after it.
    std::size_t shownEnd = 0;
    // Where the next row starts.
    std::size_t end = 0;
    // Its paragraph reads right to left.
    bool rightToLeft = false;
    // It ends inside a word and is drawn with a hyphen after it, which is none of the text.
    bool hyphen = false;
    bool operator==(const FieldRow&) const = default;
};

// Where a row of a field stands, in points down from its first row's top: its top, and how
// far it reaches above and below its baseline.
struct FieldRowPlace {
    float top = 0;
    LineExtents extents;
    float height() const { return extents.height(); }
    float baseline() const { return top + extents.ascent; }
    bool operator==(const FieldRowPlace&) const = default;
};

// One character of a field's text and its box, from the field's left edge and its first row's
// top, in points: across, where it stands on its row; down, as far as its font reaches above
// and below the row's baseline (`LinePiece`), as the desktop gives a character's box.
struct FieldGlyph {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t row = 0;
    float x = 0;
    float width = 0;
    bool rightToLeft = false;
    // Its embedding level (`VisualRun::level`): its paragraph's own level (0, or 1 read right
    // to left) unless it is embedded in text read the other way.
    std::uint8_t level = 0;
    // Hangs after the row's drawn part (a wrapped line's space, a line break), as tall as the
    // last piece drawn before it (a line break: as the piece drawn rightmost on the row).
    bool hangs = false;
    float top = 0;
    float height = 0;
};

// What the fonts draw as one (a character, a conjunct) and its box: where the pointer finds
// the code point it is on.
struct FieldCluster {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t row = 0;
    float x = 0;
    float width = 0;
    bool rightToLeft = false;
    // Where its code points start, and its end.
    std::vector<std::size_t> points;
};

// Drawn characters of one row in one direction, side by side: what the drawing sets in one
// piece, from `x`.
struct FieldRun {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t row = 0;
    float x = 0;
    bool rightToLeft = false;
};

// Room kept after a one-line field's text for the caret drawn at its end: it stands a point
// after its place and is a point and a half wide. A row read right to left ends that much short
// of the field's right edge.
constexpr float fieldCaretRoom = 3;
// A multi-line field's lines are laid out this much short of its width: the room the desktop's
// text view keeps for the caret at a line's end, so a line exactly as wide as the view breaks,
// and a row read right to left ends there, as the view's layout aligns it.
constexpr float fieldWrapRoom = 1;

struct FieldPlacement {
    std::vector<FieldRow> rows;
    // Where each row stands (`placeFieldRows`).
    std::vector<FieldRowPlace> rowPlaces;
    // Every character from stop to stop (`caretStops`), in text order.
    std::vector<FieldGlyph> glyphs;
    // What the fonts draw as one, row by row in text order.
    std::vector<FieldCluster> clusters;
    // Where each code point of the text starts, and the text's end.
    std::vector<std::size_t> points;
    // Every row's runs, row by row, each row's from left to right.
    std::vector<FieldRun> runs;

    // The row the caret at `offset` stands on: a boundary between two rows is the next row's.
    std::size_t rowOf(std::size_t offset) const;
    // The row at `y` points down from the first row's top, by the rows' own tops and heights:
    // above the first, the first; below the last, the last.
    std::size_t rowAt(float y) const;
    // How far down the rows reach.
    float height() const;
    // Where the caret at `offset` stands down its row, as the desktop draws it: as tall as the
    // box of the character it stands before (or inside), at its row's end as the one standing
    // rightmost on the row (the one before it, where the row reads left to right), as the
    // desktop takes the run a line ends with on screen; on an empty row as the row. Its top and
    // height, each cut to whole points, as the desktop's text view takes its layout's caret (a
    // paragraph's rows between whole points have its caret's top at the whole point above).
    std::pair<float, float> caretSpan(std::size_t offset) const;
    // The caret's x at `offset` (any code point boundary), where a desktop draws its caret, as
    // the desktop's text layout places it (its strong cursor): from the trailing edge of the
    // code point before it and the leading edge of the character the code point after it is
    // in, the first where the one before reads in the paragraph's direction and the one after
    // reads the other way or one level deeper, else the second. So inside a run written right
    // to left it stands at the right of the character after it, where a run meets the
    // paragraph's own direction it stands beside the text read in that direction, after a
    // number inside a run read right to left (one level deeper still, though it reads as the
    // paragraph does) it stands before what follows the number, and a caret a reader put
    // inside a character stands at that character's leading edge.
    float caretX(std::size_t offset) const { return carets(offset).first; }
    // That caret and the second one a desktop draws beside it at the other edge where that
    // stands apart (the desktop's weak cursor): where two runs meet (where text read the other
    // way would go), and inside or after a character of several code points drawn with others,
    // whose trailing edge the desktop reckons past its own share of their cluster (see
    // `trailingEdge`); both the same elsewhere.
    std::pair<float, float> carets(std::size_t offset) const;
    // The carets the desktop draws at `offset`: the strong one, and the weak one only where it
    // stands apart from it; where the two stand together it draws one.
    struct ShownCarets {
        float strong = 0;
        std::optional<float> weak;
        bool operator==(const ShownCarets&) const = default;
    };
    ShownCarets shownCarets(std::size_t offset) const;
    // The boundary the caret goes to from `offset` with Left (`right` false) or Right: the
    // next caret place on screen in the arrow's direction, through runs of either direction.
    // Places whose carets stand at one x are one place on screen: the caret leaves them from
    // the last (Right) or the first (Left) of them in text order, and comes to the first
    // (Right) or the last (Left), so no press leaves it where it stood. At a row's end, over to
    // the row before or after in reading order; at the text's end, none; at the far end of the
    // last row in the direction it reads, on to the text's end where its caret stands there too
    // (after digits one level deeper than the run around them).
    std::optional<std::size_t> besideOnScreen(std::size_t offset, bool right) const;
    // Where a click at the point puts the caret (x from the field's left edge, y from the
    // first row's top, on the row there: `rowAt`): the code point under it found in its
    // cluster shared by its code points
    // in equal parts, its nearer edge, and the stop nearest to that in code points (the
    // earlier of two as near), as the desktop places it; beyond a row's ends, that end. Never
    // on the next row: on a row its paragraph goes on after, before its last character.
    std::size_t hit(float x, float y) const;
    // The same on one row.
    std::size_t hitOnRow(std::size_t row, float x) const;
    // What a selection from `start` to `end` covers on screen, as GTK's entry draws it: in
    // each run, from where its first selected code point stands to where its last one ends,
    // a glyph cluster shared by the stops in it in equal parts and a code point standing in
    // the share of the stops before it (at the leading edge of a cluster without a stop):
    // so a letter without its mark covers its whole glyph and the mark alone nothing; and
    // what hangs after a row whole.
    struct Box {
        std::size_t row = 0;
        float x = 0;
        float width = 0;
    };
    std::vector<Box> selectionBoxes(std::size_t start, std::size_t end) const;
    // Whether the character starting at `offset` is read right to left.
    bool readsRightToLeftAt(std::size_t offset) const;
    // How far right the rows' drawn parts reach.
    float width() const;

private:
    // Whether a character starts at `offset`.
    bool isStop(std::size_t offset) const;
    // Where the desktop's text layout puts the trailing edge of the last code point of `g`.
    float trailingEdge(const FieldGlyph& g) const;
    // The stop at `offset`, or the nearer edge of the character it is inside.
    std::size_t nearestStop(std::size_t offset) const;
    // Where the code point at `offset` stands (leading) or ends (trailing) on screen.
    float edgeOf(std::size_t offset, bool trailing) const;
    // The first glyph starting at or after `offset`.
    std::size_t glyphAt(std::size_t offset) const;
    // The left and right ends of a row's glyphs (its hanging ones too).
    std::pair<float, float> rowExtent(std::size_t row) const;
};

// The rows of a field's text `width` points wide: one for a one-line field; for a multi-line
// one each line break starts a row and lines wrap where line breaking allows, `fieldWrapRoom`
// short of the width.
std::vector<FieldRow> fieldRows(std::string_view text, bool multiline, float width,
                                const TextMeasure& measure);

// How tall a line of a field is where nothing on it is taller: an empty row's height, its
// face's first font's.
float fieldLineHeight(const TextMeasure& measure);

// Where each of `rows` of `text` (`fieldRows`) stands. A multi-line field's rows stand one
// under the other, each as tall as the fonts its drawn part is set in reach
// (`TextMeasure::lineExtents`; an empty row as its face's first font), its baseline that far
// below its top, as the desktop's text view stacks the lines of its layouts: a paragraph's rows
// between whole points too where a piece raised off the baseline makes a row so tall, the next
// paragraph at the whole point nearest its end. A one-line field's row stands on its face's
// first font's baseline, as tall as that font, whatever it holds.
std::vector<FieldRowPlace> placeFieldRows(std::string_view text, const std::vector<FieldRow>& rows,
                                          bool multiline, const TextMeasure& measure);

// The rows and every character's box, in a field `width` points wide.
FieldPlacement placeField(std::string_view text, bool multiline, float width,
                          const TextMeasure& measure);

}  // namespace rf::menus
