#include "App/Menus/Fields/FieldLayout.hpp"

#include <algorithm>
#include <cmath>

#include "App/Menus/Text/BidiText.hpp"
#include "App/Menus/Text/TextWrap.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

float fieldLayoutWidthOf(std::string_view text, const TextMeasure& measure) {
    return measure.width(text, fieldFontSize, 0, FontFace::mono);
}

// How wide the rows of a field `width` points wide are laid out: a multi-line field's
// `fieldWrapRoom` short of it, its lines wrapped at that width and those read right to left
// standing at its end, as the desktop's text view lays out its lines; a one-line field's
// `fieldCaretRoom` short of it.
float fieldLayoutRowsWidth(float width, bool multiline) {
    return width - (multiline ? fieldWrapRoom : fieldCaretRoom);
}

// Places the characters of one row: its drawn ones where the set line puts them, then what
// hangs after them in the paragraph's direction. A row read right to left ends at the right end
// of the width the rows are laid out in (`fieldLayoutRowsWidth`). A character's right edge is the
// left edge of the one to its right, the very same number, so carets that stand at one edge have
// one x whichever character they are taken from.
LineDirection fieldLayoutDirection(const FieldRow& row) {
    return row.rightToLeft ? LineDirection::rightToLeft : LineDirection::leftToRight;
}

void fieldLayoutPlaceRow(std::string_view text, const FieldRow& row, std::size_t index,
                         float rowsWidth, const TextMeasure& measure, FieldPlacement& out) {
    const std::string_view shown = text.substr(row.start, row.shownEnd - row.start);
    const std::uint8_t paragraphLevel = row.rightToLeft ? 1 : 0;
    const SetLine set = measure.setLine(shown, fieldLayoutDirection(row), fieldFontSize,
                                        FontFace::mono, 0, row.hyphen);
    const float origin = row.rightToLeft ? std::max(rowsWidth - set.width, 0.0f) : 0.0f;
    // A character's box down its row: its piece's font's reach about the row's baseline.
    const FieldRowPlace& place = out.rowPlaces[index];
    const auto boxOf = [&](FieldGlyph& glyph, const LineExtents& extents) {
        glyph.top = place.baseline() - extents.ascent;
        glyph.height = extents.height();
    };
    const auto pieceAt = [&](std::size_t at) {
        for (const LinePiece& piece : set.pieces) {
            if (at >= piece.start && at < piece.end) return piece.extents;
        }
        return place.extents;
    };
    const std::size_t first = out.glyphs.size();
    for (const LineCharacter& c : set.characters) {
        FieldGlyph glyph;
        glyph.start = row.start + c.start;
        glyph.end = row.start + c.end;
        glyph.row = index;
        glyph.x = origin + c.x;
        // Its right edge as the next character's left edge is reckoned.
        glyph.width = origin + (c.x + c.width) - glyph.x;
        glyph.rightToLeft = c.level % 2 == 1;
        glyph.level = c.level;
        boxOf(glyph, pieceAt(c.start));
        out.glyphs.push_back(glyph);
    }
    // What the fonts draw as one, with its code points, where the pointer finds them.
    for (const LineCluster& k : set.clusters) {
        FieldCluster cluster{row.start + k.start,
                             row.start + k.end,
                             index,
                             origin + k.x,
                             k.width,
                             k.rightToLeft,
                             {}};
        for (std::size_t at = k.start; at < k.end; ++at) {
            if (text::startsCodePoint(shown, at)) cluster.points.push_back(row.start + at);
        }
        cluster.points.push_back(cluster.end);
        out.clusters.push_back(std::move(cluster));
    }
    // The runs as they are seen, each from its leftmost character.
    float x = origin;
    for (const VisualRun& run : set.visual.runs) {
        float left = x;
        bool any = false;
        for (auto g = out.glyphs.begin() + static_cast<std::ptrdiff_t>(first);
             g != out.glyphs.end(); ++g) {
            if (g->start < row.start + run.start || g->start >= row.start + run.end) continue;
            left = any ? std::min(left, g->x) : g->x;
            x = std::max(x, g->x + g->width);
            any = true;
        }
        out.runs.push_back(
            {row.start + run.start, row.start + run.end, index, left, run.rightToLeft()});
    }
    if (set.characters.empty()) x = origin;
    // What hangs after the drawn part stands after it, in the paragraph's direction, as tall as
    // the last piece drawn (whose font a space takes).
    float left = origin;
    float right = x;
    const LineExtents hanging = set.pieces.empty() ? place.extents : set.pieces.back().extents;
    // A line break hangs as tall as the piece the row ends with on screen, on its right, as
    // the desktop's layout takes the last run it draws at a line's end.
    const auto rightmost =
        std::max_element(set.characters.begin(), set.characters.end(),
                         [](const LineCharacter& a, const LineCharacter& b) { return a.x < b.x; });
    const LineExtents lineEnd =
        rightmost == set.characters.end() ? place.extents : pieceAt(rightmost->start);
    text::forEachGrapheme(
        text.substr(row.shownEnd, row.end - row.shownEnd), [&](std::string_view character) {
            FieldGlyph glyph;
            glyph.start = static_cast<std::size_t>(character.data() - text.data());
            glyph.end = glyph.start + character.size();
            glyph.row = index;
            // A tab as far as it advances after what stands before it on the row.
            const auto upTo = [&](std::size_t end) {
                return fieldLayoutWidthOf(text.substr(row.start, end - row.start), measure);
            };
            glyph.width = character == "\n"   ? 0
                          : character == "\t" ? upTo(glyph.end) - upTo(glyph.start)
                                              : fieldLayoutWidthOf(character, measure);
            glyph.rightToLeft = row.rightToLeft;
            glyph.level = paragraphLevel;
            glyph.hangs = true;
            boxOf(glyph, character == "\n" ? lineEnd : hanging);
            if (row.rightToLeft) {
                left -= glyph.width;
                glyph.x = left;
            } else {
                glyph.x = right;
                right += glyph.width;
            }
            out.glyphs.push_back(glyph);
        });
}

}  // namespace

std::vector<FieldRow> fieldRows(std::string_view text, bool multiline, float width,
                                const TextMeasure& measure) {
    if (!multiline) return {{0, text.size(), text.size(), readsRightToLeft(text)}};
    const auto advance = [&measure](std::string_view piece) {
        return fieldLayoutWidthOf(piece, measure);
    };
    const auto hyphenated = [&measure](std::string_view piece) {
        return measure.hyphenatedWidth(piece, fieldFontSize, 0, FontFace::mono);
    };
    std::vector<FieldRow> rows;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        const bool rightToLeft = readsRightToLeft(paragraph);
        for (const WrappedLine& line :
             wrapParagraph(paragraph, fieldLayoutRowsWidth(width, true), 0, advance, hyphenated)) {
            rows.push_back({start + line.start, start + line.shownEnd, start + line.end,
                            rightToLeft, line.hyphen});
        }
        if (end >= text.size()) break;
        // The line break hangs after its paragraph's last row.
        rows.back().end = end + 1;
        start = end + 1;
    }
    return rows;
}

float fieldLineHeight(const TextMeasure& measure) {
    return measure.lineExtents({}, LineDirection::leftToRight, fieldFontSize, FontFace::mono)
        .height();
}

std::vector<FieldRowPlace> placeFieldRows(std::string_view text, const std::vector<FieldRow>& rows,
                                          bool multiline, const TextMeasure& measure) {
    std::vector<FieldRowPlace> places;
    places.reserve(rows.size());
    // The rows of a paragraph stand as its layout stacks its lines, a line raised off its
    // baseline between pixels too; the paragraph after it at the whole pixel nearest its end,
    // as the text view stacks its paragraphs' layouts.
    float paragraph = 0;
    float top = 0;
    for (const FieldRow& row : rows) {
        const std::string_view shown =
            multiline ? text.substr(row.start, row.shownEnd - row.start) : std::string_view();
        const LineExtents extents =
            measure.lineExtents(shown, fieldLayoutDirection(row), fieldFontSize, FontFace::mono);
        places.push_back({top, extents});
        top += extents.height();
        if (row.end == text.size() || text[row.end - 1] == '\n') {
            top = paragraph + std::floor(top - paragraph + 0.5f);
            paragraph = top;
        }
    }
    return places;
}

FieldPlacement placeField(std::string_view text, bool multiline, float width,
                          const TextMeasure& measure) {
    FieldPlacement placement;
    placement.rows = fieldRows(text, multiline, width, measure);
    placement.rowPlaces = placeFieldRows(text, placement.rows, multiline, measure);
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (text::startsCodePoint(text, at)) placement.points.push_back(at);
    }
    for (std::size_t r = 0; r < placement.rows.size(); ++r) {
        fieldLayoutPlaceRow(text, placement.rows[r], r, fieldLayoutRowsWidth(width, multiline),
                            measure, placement);
    }
    return placement;
}

std::size_t FieldPlacement::rowOf(std::size_t offset) const {
    const auto after =
        std::upper_bound(rows.begin(), rows.end(), offset,
                         [](std::size_t value, const FieldRow& row) { return value < row.start; });
    return after == rows.begin() ? 0 : static_cast<std::size_t>(after - rows.begin()) - 1;
}

std::size_t FieldPlacement::rowAt(float y) const {
    if (rowPlaces.empty()) return 0;
    const auto below =
        std::upper_bound(rowPlaces.begin(), rowPlaces.end(), y,
                         [](float value, const FieldRowPlace& place) { return value < place.top; });
    return below == rowPlaces.begin() ? 0 : static_cast<std::size_t>(below - rowPlaces.begin()) - 1;
}

float FieldPlacement::height() const {
    return rowPlaces.empty() ? 0 : rowPlaces.back().top + rowPlaces.back().height();
}

std::pair<float, float> FieldPlacement::caretSpan(std::size_t offset) const {
    if (rows.empty()) return {0, 0};
    const std::size_t row = rowOf(offset);
    // The character at or around the caret on its row; at the row's end, the character
    // standing rightmost on it, else what hangs before the caret, else the row.
    std::size_t at = glyphAt(offset);
    if (at > 0 && glyphs[at - 1].end > offset && glyphs[at - 1].row == row) {
        --at;
    } else if (at == glyphs.size() || glyphs[at].start != offset || glyphs[at].row != row) {
        std::optional<std::size_t> rightmost;
        for (std::size_t i = glyphAt(rows[row].start); i < glyphs.size() && glyphs[i].row == row;
             ++i) {
            if (!glyphs[i].hangs && (!rightmost || glyphs[i].x > glyphs[*rightmost].x)) {
                rightmost = i;
            }
        }
        if (rightmost) {
            at = *rightmost;
        } else if (at == 0 || glyphs[at - 1].row != row) {
            const FieldRowPlace& place = rowPlaces[row];
            return {std::floor(place.top), std::floor(place.height())};
        } else {
            --at;
        }
    }
    return {std::floor(glyphs[at].top), std::floor(glyphs[at].height)};
}

std::size_t FieldPlacement::glyphAt(std::size_t offset) const {
    const auto found =
        std::lower_bound(glyphs.begin(), glyphs.end(), offset,
                         [](const FieldGlyph& g, std::size_t value) { return g.start < value; });
    return static_cast<std::size_t>(found - glyphs.begin());
}

std::pair<float, float> FieldPlacement::rowExtent(std::size_t row) const {
    float left = 0;
    float right = 0;
    bool any = false;
    for (std::size_t i = glyphAt(rows[row].start); i < glyphs.size() && glyphs[i].row == row; ++i) {
        const FieldGlyph& g = glyphs[i];
        left = any ? std::min(left, g.x) : g.x;
        right = any ? std::max(right, g.x + g.width) : g.x + g.width;
        any = true;
    }
    return {left, right};
}

bool FieldPlacement::isStop(std::size_t offset) const {
    const std::size_t at = glyphAt(offset);
    return at < glyphs.size() && glyphs[at].start == offset;
}

float FieldPlacement::trailingEdge(const FieldGlyph& g) const {
    const auto point = std::lower_bound(points.begin(), points.end(), g.end);
    const std::size_t last = point == points.begin() ? g.start : *std::prev(point);
    if (last == g.start) return g.rightToLeft ? g.x : g.x + g.width;
    // A character of several code points ends where its last one does in the cluster that
    // holds it, reckoned as the desktop reckons a code point's trailing edge: the cluster
    // shared by its stops, and that code point taken one share past each stop before it in the
    // cluster (the character's own start among them), within the cluster; at the cluster's
    // start where it holds no stop.
    for (const FieldCluster& c : clusters) {
        if (c.row != g.row || last < c.start || last >= c.end) continue;
        std::int64_t stops = 0;
        std::int64_t before = 0;
        for (std::size_t k = 0; k + 1 < c.points.size(); ++k) {
            if (!isStop(c.points[k])) continue;
            ++stops;
            if (c.points[k] < last) ++before;
        }
        if (stops == 0) return c.rightToLeft ? c.x + c.width : c.x;
        const auto units = static_cast<std::int64_t>(std::llround(c.width * textUnitsPerPixel));
        const float into =
            static_cast<float>(units * std::min(before + 1, stops) / stops) / textUnitsPerPixel;
        return c.rightToLeft ? c.x + c.width - into : c.x + into;
    }
    return g.rightToLeft ? g.x : g.x + g.width;
}

std::pair<float, float> FieldPlacement::carets(std::size_t offset) const {
    if (rows.empty()) return {0, 0};
    const std::size_t row = rowOf(offset);
    const bool paragraphRightToLeft = rows[row].rightToLeft;
    const std::uint8_t paragraphLevel = paragraphRightToLeft ? 1 : 0;
    const auto [left, right] = rowExtent(row);
    // The character the code point at `offset` is in, and the one the code point before it is
    // in: the same one where a reader put the caret inside a character.
    const std::size_t at = glyphAt(offset);
    const bool inside = at > 0 && glyphs[at - 1].end > offset && glyphs[at - 1].row == row;
    const FieldGlyph* after =
        inside ? &glyphs[at - 1]
        : at < glyphs.size() && glyphs[at].start == offset && glyphs[at].row == row ? &glyphs[at]
                                                                                    : nullptr;
    const FieldGlyph* before = at > 0 && offset > rows[row].start && glyphs[at - 1].end >= offset &&
                                       glyphs[at - 1].row == row
                                   ? &glyphs[at - 1]
                                   : nullptr;
    // The trailing edge of the code point before, and the leading edge of the character the
    // code point after is in; at the row's ends, the row's own edges in its paragraph's
    // direction.
    const std::uint8_t beforeLevel = before ? before->level : paragraphLevel;
    const std::uint8_t afterLevel = after ? after->level : paragraphLevel;
    const float trailing = before ? trailingEdge(*before) : (paragraphRightToLeft ? right : left);
    const float leading = after ? (after->rightToLeft ? after->x + after->width : after->x)
                                : (paragraphRightToLeft ? left : right);
    // The level, not only the direction: a number inside a run read right to left reads left
    // to right, but is embedded, so the caret after it stands before what follows it.
    const bool beforeReadsAsParagraph = beforeLevel % 2 == paragraphLevel;
    const bool afterReadsOtherwise = afterLevel % 2 != beforeLevel % 2;
    if (beforeReadsAsParagraph && (afterReadsOtherwise || beforeLevel < afterLevel)) {
        return {trailing, leading};
    }
    return {leading, trailing};
}

FieldPlacement::ShownCarets FieldPlacement::shownCarets(std::size_t offset) const {
    const auto [strong, weak] = carets(offset);
    ShownCarets shown{strong, std::nullopt};
    if (weak != strong) shown.weak = weak;
    return shown;
}

std::optional<std::size_t> FieldPlacement::besideOnScreen(std::size_t offset, bool right) const {
    if (rows.empty()) return std::nullopt;
    const std::size_t row = rowOf(offset);
    // The row's caret places, ordered as they stand from left to right; two at one x keep
    // their text order.
    struct Stop {
        std::size_t offset;
        float x;
    };
    std::vector<Stop> stops;
    std::size_t i = glyphAt(rows[row].start);
    for (; i < glyphs.size() && glyphs[i].row == row; ++i) {
        stops.push_back({glyphs[i].start, caretX(glyphs[i].start)});
    }
    if (row + 1 == rows.size()) stops.push_back({rows[row].end, caretX(rows[row].end)});
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.x < b.x; });
    // Places at the caret's x are one place on screen: Right leaves from the last of them,
    // Left from the first.
    const float x = caretX(offset);
    std::optional<std::size_t> here;
    for (std::size_t j = 0; j < stops.size(); ++j) {
        if (stops[j].x != x) continue;
        here = j;
        if (!right) break;
    }
    if (here) {
        if (right && *here + 1 < stops.size()) return stops[*here + 1].offset;
        if (!right && *here > 0) return stops[*here - 1].offset;
    }
    const bool forward = right != rows[row].rightToLeft;
    // At the far end on screen, on to the text's end where its caret stands there too (after
    // digits one level deeper than the run around them), as GTK's entry goes on to it.
    if (here && forward && row + 1 == rows.size() && offset != rows[row].end &&
        caretX(rows[row].end) == x) {
        return rows[row].end;
    }
    // Past the row's end on screen: on to the next character in reading order, which starts
    // the row after (or comes back from the row before).
    const std::size_t at = glyphAt(offset);
    if (forward) {
        if (at < glyphs.size() && glyphs[at].start == offset) return glyphs[at].end;
    } else if (at > 0 && glyphs[at - 1].end == offset) {
        return glyphs[at - 1].start;
    }
    return std::nullopt;
}

std::size_t FieldPlacement::nearestStop(std::size_t offset) const {
    const std::size_t at = glyphAt(offset);
    if (at < glyphs.size() && glyphs[at].start == offset) return offset;
    if (at == 0 || glyphs[at - 1].end <= offset) return offset;
    // Inside a character: its nearer edge counted in code points, the earlier on a tie.
    const FieldGlyph& g = glyphs[at - 1];
    const auto pointsBetween = [this](std::size_t from, std::size_t to) {
        return std::lower_bound(points.begin(), points.end(), to) -
               std::lower_bound(points.begin(), points.end(), from);
    };
    return pointsBetween(offset, g.end) < pointsBetween(g.start, offset) ? g.end : g.start;
}

std::size_t FieldPlacement::hitOnRow(std::size_t row, float x) const {
    if (row >= rows.size()) return 0;
    // The code point under the pointer, its cluster shared by its code points in equal parts
    // in the direction it is read; the nearer of its edges, and the stop nearest to that in
    // code points, as the desktop finds the place of a click (so a click on the right half of
    // a letter whose mark is drawn over it lands before the letter). All in whole units, as
    // the desktop takes the point: a point on the very middle of a code point is exactly there,
    // whatever rounding the way from the window to the field left in it.
    const auto units = [](float v) {
        return static_cast<std::int64_t>(std::llround(v * textUnitsPerPixel));
    };
    const std::int64_t point = units(x);
    // Never on to the row after, where the row's paragraph goes on: before the row's last
    // character, as the desktop keeps a click on a wrapped line, or beyond it, on that line.
    const auto onRow = [&](std::size_t at) {
        return row + 1 < rows.size() && at == rows[row + 1].start ? glyphs[glyphAt(at) - 1].start
                                                                  : at;
    };
    for (const FieldCluster& c : clusters) {
        const std::int64_t from = units(c.x);
        const std::int64_t width = units(c.x + c.width) - from;
        if (c.row != row || width <= 0 || point < from || point >= from + width) continue;
        const std::vector<std::size_t>& points = c.points;
        const std::int64_t into = c.rightToLeft ? from + width - point : point - from;
        const auto n = static_cast<std::int64_t>(points.size() - 1);
        const auto k = static_cast<std::size_t>(into * n / width);
        // The very middle of a code point belongs to its second half, and read right to left
        // to its first, as the desktop takes the pixel there.
        const std::int64_t twice = 2 * (into * n % width);
        const bool second = c.rightToLeft ? twice > width : twice >= width;
        const std::size_t nearer = k + (second ? 1 : 0);
        return onRow(nearestStop(points[std::min(nearer, points.size() - 1)]));
    }
    const FieldGlyph* leftmost = nullptr;
    const FieldGlyph* rightmost = nullptr;
    for (std::size_t i = glyphAt(rows[row].start); i < glyphs.size(); ++i) {
        const FieldGlyph& g = glyphs[i];
        if (g.row != row) break;
        if (g.hangs) continue;
        if (!leftmost || g.x < leftmost->x) leftmost = &g;
        if (!rightmost || g.x > rightmost->x) rightmost = &g;
    }
    if (!leftmost) return rows[row].start;
    if (x < leftmost->x) return onRow(leftmost->rightToLeft ? leftmost->end : leftmost->start);
    return onRow(rightmost->rightToLeft ? rightmost->start : rightmost->end);
}

std::size_t FieldPlacement::hit(float x, float y) const {
    if (rows.empty()) return 0;
    return hitOnRow(rowAt(y), x);
}

float FieldPlacement::edgeOf(std::size_t offset, bool trailing) const {
    for (const FieldCluster& c : clusters) {
        if (offset < c.start || offset >= c.end) continue;
        // The stops in the cluster share it; a code point stands in the share of the stops
        // before it, and reaches to that share's end. In a cluster without a stop (a vowel
        // sign drawn apart from its letter) every code point stands at its leading edge.
        std::size_t stops = 0;
        std::size_t before = 0;
        for (std::size_t k = 0; k + 1 < c.points.size(); ++k) {
            if (c.points[k] == offset) before = stops;
            const std::size_t at = glyphAt(c.points[k]);
            if (at < glyphs.size() && glyphs[at].start == c.points[k]) ++stops;
        }
        float into = 0;
        if (stops > 0) {
            const float share = c.width / static_cast<float>(stops);
            into = std::min(c.width, static_cast<float>(before + (trailing ? 1 : 0)) * share);
        }
        return c.rightToLeft ? c.x + c.width - into : c.x + into;
    }
    return 0;
}

std::vector<FieldPlacement::Box> FieldPlacement::selectionBoxes(std::size_t start,
                                                                std::size_t end) const {
    std::vector<Box> boxes;
    for (const FieldRun& run : runs) {
        const std::size_t from = std::max(start, run.start);
        const std::size_t to = std::min(end, run.end);
        if (from >= to) continue;
        // From the first code point selected in the run to the last one's end.
        const auto last = std::prev(std::lower_bound(points.begin(), points.end(), to));
        const float a = edgeOf(from, false);
        const float b = edgeOf(*last, true);
        if (a != b) boxes.push_back({run.row, std::min(a, b), std::abs(b - a)});
    }
    // What hangs after a row (a wrapped line's spaces, a line break) whole.
    for (const FieldGlyph& g : glyphs) {
        if (g.hangs && g.start >= start && g.end <= end && g.width > 0)
            boxes.push_back({g.row, g.x, g.width});
    }
    return boxes;
}

bool FieldPlacement::readsRightToLeftAt(std::size_t offset) const {
    const std::size_t at = glyphAt(offset);
    return at < glyphs.size() && glyphs[at].start == offset && glyphs[at].rightToLeft;
}

float FieldPlacement::width() const {
    float widest = 0;
    for (const FieldGlyph& g : glyphs) {
        if (!g.hangs) widest = std::max(widest, g.x + g.width);
    }
    return widest;
}

}  // namespace rf::menus
