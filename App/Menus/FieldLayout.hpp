#pragma once

// Where the characters of a text field stand: its rows (one for a one-line field, wrapped
// lines for a multi-line one) and, for every character (grapheme cluster), its box on its
// row, with the runs written right to left in the order they are seen. The caret, the
// selection, the pointer and a screen reader's character boxes all read this one placement,
// so they agree with each other and with the drawing.

#include <cstddef>
#include <string_view>
#include <vector>

#include "App/Menus/MenuLayout.hpp"

namespace rf::menus {

// One row of a field's text, as byte offsets.
struct FieldRow {
    std::size_t start = 0;
    // The end of what is drawn: the space where a line wraps and a line break hang after it.
    std::size_t shownEnd = 0;
    // Where the next row starts.
    std::size_t end = 0;
    bool operator==(const FieldRow&) const = default;
};

// One character of a field's text and its box, from its row's left edge, in points.
struct FieldGlyph {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t row = 0;
    float x = 0;
    float width = 0;
    bool rightToLeft = false;
    // Hangs after the row's drawn part (a wrapped line's space, a line break).
    bool hangs = false;
};

struct FieldPlacement {
    std::vector<FieldRow> rows;
    // Every character, in text order.
    std::vector<FieldGlyph> glyphs;
    float lineHeight = 0;

    // The row the caret at `offset` stands on: a boundary between two rows is the next row's.
    std::size_t rowOf(std::size_t offset) const;
    // The caret's x on its row at `offset` (a character boundary): at the leading edge of the
    // character after it, so within a right-to-left run it stands at that character's right.
    float caretX(std::size_t offset) const;
    // The character boundary nearest to the point (x from the rows' left edge, y from the
    // first row's top); beyond a row's ends, that end.
    std::size_t hit(float x, float y) const;
    // The same on one row.
    std::size_t hitOnRow(std::size_t row, float x) const;
    // How wide the widest row's drawn part is.
    float width() const;

private:
    // The first glyph starting at or after `offset`.
    std::size_t glyphAt(std::size_t offset) const;
};

// The rows of a field's text `width` points wide: one for a one-line field; for a multi-line
// one each line break starts a row, words wrap, and a word wider than a row breaks between
// its characters.
std::vector<FieldRow> fieldRows(std::string_view text, bool multiline, float width,
                                const TextMeasure& measure);

// The rows and every character's box.
FieldPlacement placeField(std::string_view text, bool multiline, float width,
                          const TextMeasure& measure);

}  // namespace rf::menus
