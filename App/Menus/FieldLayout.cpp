/*
 * Works out where each character (grapheme cluster) of a text field stands, and answers caret and
 * pointer queries from that. placeField first breaks the text into rows with fieldRows, then gives
 * each row's characters boxes: drawn characters get cumulative x in visual order, with
 * right-to-left runs found by ICU's bidirectional algorithm, and hanging characters follow them.
 * The glyphs end sorted by start offset, which glyphAt's binary search needs. caretX, hitOnRow and
 * hit find their row with rowOf or the y coordinate, then walk that row's glyphs from glyphAt.
 */
#include "App/Menus/FieldLayout.hpp"

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "App/Menus/MenuFonts.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

// Every width, including the greedy wrapping's sums, comes from this one call, so a row's drawn
// width is the sum of its characters' widths.
float fieldLayoutWidthOf(std::string_view text, const TextMeasure& measure) {
    return measure.width(text, fieldFontSize, 0, FontFace::mono);
}

// Places the drawn characters of one row: left to right in text order, except that each run
// written right to left is reversed, as the drawing reorders it (the line's own direction is
// left to right, as every line of the menus).
void fieldLayoutPlaceRow(std::string_view text, const FieldRow& row, std::size_t index,
                         const TextMeasure& measure, std::vector<FieldGlyph>& out) {
    const std::string_view shown = text.substr(row.start, row.shownEnd - row.start);
    const std::size_t first = out.size();
    std::vector<std::int32_t> units;  // each character's start in UTF-16 units
    std::int32_t unit = 0;
    text::forEachGrapheme(shown, [&](std::string_view character) {
        FieldGlyph glyph;
        glyph.start = row.start + static_cast<std::size_t>(character.data() - shown.data());
        glyph.end = glyph.start + character.size();
        glyph.row = index;
        glyph.width = fieldLayoutWidthOf(character, measure);
        out.push_back(glyph);
        units.push_back(unit);
        // ICU reports runs in UTF-16 units, so each character's start is kept in those units to
        // match it to the runs below.
        unit += icu::UnicodeString::fromUTF8(character).length();
    });
    const std::size_t count = out.size() - first;
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    if (hasRightToLeft(shown)) {
        const icu::UnicodeString logical = icu::UnicodeString::fromUTF8(shown);
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), &ubidi_close);
        // With UBIDI_LTR as the paragraph level, a run of left-to-right text next to right-to-left
        // text keeps its place to the left.
        ubidi_setPara(bidi.get(), logical.getBuffer(), logical.length(), UBIDI_LTR, nullptr,
                      &status);
        const std::int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
        if (U_SUCCESS(status) && runs > 0) {
            order.clear();
            for (std::int32_t r = 0; r < runs; ++r) {
                std::int32_t runStart = 0;
                std::int32_t runLength = 0;
                const UBiDiDirection direction =
                    ubidi_getVisualRun(bidi.get(), r, &runStart, &runLength);
                std::vector<std::size_t> run;
                for (std::size_t i = 0; i < count; ++i) {
                    // A character joins the visual run holding its first UTF-16 unit; runs come in
                    // screen order, left to right.
                    if (units[i] >= runStart && units[i] < runStart + runLength) run.push_back(i);
                }
                if (direction == UBIDI_RTL) {
                    std::reverse(run.begin(), run.end());
                    for (std::size_t i : run) out[first + i].rightToLeft = true;
                }
                order.insert(order.end(), run.begin(), run.end());
            }
            // Every character once, whatever the runs said.
            if (order.size() != count) {
                // If some characters matched no run or more than one, the row falls back to text
                // order, so each glyph still gets exactly one x.
                order.resize(count);
                for (std::size_t i = 0; i < count; ++i) order[i] = i;
            }
        }
    }
    // Boxes abut with no gaps: x is the sum of the widths placed to the left, in visual order.
    float x = 0;
    for (std::size_t i : order) {
        out[first + i].x = x;
        x += out[first + i].width;
    }
    // What hangs after the drawn part stands after it.
    text::forEachGrapheme(
        text.substr(row.shownEnd, row.end - row.shownEnd), [&](std::string_view character) {
            FieldGlyph glyph;
            glyph.start = static_cast<std::size_t>(character.data() - text.data());
            glyph.end = glyph.start + character.size();
            glyph.row = index;
            glyph.x = x;
            // A wrapped line's space keeps its width so a caret after it stands apart from the
            // text; a line break takes no room.
            glyph.width = character == " " ? fieldLayoutWidthOf(" ", measure) : 0;
            glyph.hangs = true;
            out.push_back(glyph);
            x += glyph.width;
        });
}

}  // namespace

std::vector<FieldRow> fieldRows(std::string_view text, bool multiline, float width,
                                const TextMeasure& measure) {
    // A one-line field never wraps: one row whose drawn part is the whole text, so nothing hangs.
    if (!multiline) return {{0, text.size(), text.size()}};
    std::vector<FieldRow> rows;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        // Greedy, one character at a time; a break falls after the last space that fits,
        // or inside the word when none does. Widths add up, so nothing is measured twice.
        std::size_t lineStart = start;
        float lineWidth = 0;
        std::size_t lastSpace = std::string_view::npos;
        text::forEachGrapheme(paragraph, [&](std::string_view character) {
            const auto at = static_cast<std::size_t>(character.data() - text.data());
            const float w = fieldLayoutWidthOf(character, measure);
            // The at > lineStart test keeps at least one character on every row, and a space never
            // starts a break, so it can hang at a row's end.
            if (at > lineStart && lineWidth + w > width && character != " ") {
                if (lastSpace != std::string_view::npos) {
                    // Breaking at the last space: for example, 10-point characters in 30 points,
                    // "ab cd" gives {0, 2, 3}, where the space hangs, then {3, 5, 5}.
                    rows.push_back({lineStart, lastSpace, lastSpace + 1});
                    lineStart = lastSpace + 1;
                } else {
                    rows.push_back({lineStart, at, at});
                    lineStart = at;
                }
                lastSpace = std::string_view::npos;
                // The new row already holds the characters carried over since its start (none
                // after a space break, as at equals lineStart then).
                lineWidth = fieldLayoutWidthOf(text.substr(lineStart, at - lineStart), measure);
            }
            if (character == " ") lastSpace = at;
            lineWidth += w;
        });
        if (end >= text.size()) {
            rows.push_back({lineStart, end, end});
            break;
        }
        // The line break hangs after this row. A text ending in a line break therefore gets one
        // more, empty row, and empty text gets a single row {0, 0, 0}.
        rows.push_back({lineStart, end, end + 1});
        start = end + 1;
    }
    return rows;
}

FieldPlacement placeField(std::string_view text, bool multiline, float width,
                          const TextMeasure& measure) {
    FieldPlacement placement;
    placement.rows = fieldRows(text, multiline, width, measure);
    placement.lineHeight = measure.lineHeight(fieldFontSize);
    for (std::size_t r = 0; r < placement.rows.size(); ++r) {
        fieldLayoutPlaceRow(text, placement.rows[r], r, measure, placement.glyphs);
    }
    // Rows place their hanging characters after their drawn ones: back into text order.
    std::stable_sort(placement.glyphs.begin(), placement.glyphs.end(),
                     [](const FieldGlyph& a, const FieldGlyph& b) { return a.start < b.start; });
    return placement;
}

std::size_t FieldPlacement::rowOf(std::size_t offset) const {
    std::size_t row = 0;
    // Linear, taking the last row whose start is at or before offset, so an offset equal to a
    // row's start belongs to that row, not the one before.
    for (std::size_t r = 1; r < rows.size() && rows[r].start <= offset; ++r) row = r;
    return row;
}

std::size_t FieldPlacement::glyphAt(std::size_t offset) const {
    const auto found =
        std::lower_bound(glyphs.begin(), glyphs.end(), offset,
                         [](const FieldGlyph& g, std::size_t value) { return g.start < value; });
    return static_cast<std::size_t>(found - glyphs.begin());
}

float FieldPlacement::caretX(std::size_t offset) const {
    if (rows.empty()) return 0;
    const std::size_t row = rowOf(offset);
    const std::size_t at = glyphAt(offset);
    // A hanging glyph or one on another row is not the character after the caret on this row.
    if (at < glyphs.size() && glyphs[at].start == offset && glyphs[at].row == row &&
        !glyphs[at].hangs) {
        const FieldGlyph& g = glyphs[at];
        // The leading edge: the left for left-to-right, the right for right-to-left.
        return g.rightToLeft ? g.x + g.width : g.x;
    }
    // At the end of the row's drawn part: after its last character.
    for (std::size_t i = at; i-- > 0;) {
        const FieldGlyph& g = glyphs[i];
        if (g.row != row) break;
        if (g.hangs) continue;
        return g.rightToLeft ? g.x : g.x + g.width;
    }
    // A row with no drawn characters, such as an empty line.
    return 0;
}

std::size_t FieldPlacement::hitOnRow(std::size_t row, float x) const {
    if (row >= rows.size()) return 0;
    const FieldGlyph* leftmost = nullptr;
    const FieldGlyph* rightmost = nullptr;
    // glyphAt gives the row's first glyph, since glyphs are in start order and each row's glyphs
    // are contiguous.
    for (std::size_t i = glyphAt(rows[row].start); i < glyphs.size(); ++i) {
        const FieldGlyph& g = glyphs[i];
        if (g.row != row) break;
        if (g.hangs) continue;
        if (x >= g.x && x < g.x + g.width) {
            const bool before = x < g.x + g.width / 2;
            // The nearer half decides. In a right-to-left glyph the left half is its end, so
            // before != rightToLeft picks the leading edge.
            return before != g.rightToLeft ? g.start : g.end;
        }
        if (!leftmost || g.x < leftmost->x) leftmost = &g;
        if (!rightmost || g.x > rightmost->x) rightmost = &g;
    }
    // An empty row or a row of hanging characters only: its start.
    if (!leftmost) return rows[row].start;
    // Left of everything: the leftmost glyph's left edge, its start or its end depending on
    // direction. Past the right edge the rightmost glyph's right side is taken the same way.
    if (x < leftmost->x) return leftmost->rightToLeft ? leftmost->end : leftmost->start;
    return rightmost->rightToLeft ? rightmost->start : rightmost->end;
}

std::size_t FieldPlacement::hit(float x, float y) const {
    if (rows.empty()) return 0;
    // A zero or negative line height is taken as 1, so the division stays finite.
    const float line = lineHeight > 0 ? lineHeight : 1;
    const float index = std::floor(y / line);
    const std::size_t row =
        index <= 0 ? 0 : std::min(static_cast<std::size_t>(index), rows.size() - 1);
    return hitOnRow(row, x);
}

float FieldPlacement::width() const {
    float widest = 0;
    // Hanging spaces are left out, so a wrapped line's trailing space does not widen the field.
    for (const FieldGlyph& g : glyphs) {
        if (!g.hangs) widest = std::max(widest, g.x + g.width);
    }
    return widest;
}

}  // namespace rf::menus
