#pragma once

// The game's one built-in line font. Each glyph is a few polylines on a grid 4 units wide and
// 6 high (baseline at y = 0, y up), and every glyph advances the pen by 5.6 units. There are
// no lower-case glyphs: letters are drawn as capitals. The table is built once, on first use
// (thread-safe), and never changes, so every operation may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf {

struct StrokeGlyph {
    std::vector<std::vector<Float2>> strokes;  // polylines in glyph units
};

struct StrokeTypeface final {
    StrokeTypeface() = delete;

    static constexpr float advance = 5.6f;    // pen advance per character, glyph units
    static constexpr float capHeight = 6.0f;  // glyph units; one unit is height / 6
    static constexpr int glyphCount = 49;

    // The glyph of one character (a grapheme cluster): the first character of its upper-case
    // form looked up in the table. Null when the font has none. The space has a glyph with
    // no strokes.
    static const StrokeGlyph* glyph(std::string_view character);

    // Lays a text out along a line: for every pair of consecutive points (p, q) of every
    // drawable stroke, calls `segment(pen, p, q)` with the pen at the character's left edge;
    // the pen starts at `pen` and advances by 5.6 * `cell` after every character, drawn or
    // not. Returns the pen after the text.
    template <typename Segment>
    static float layOut(std::string_view text, float pen, float cell, Segment&& segment) {
        text::forEachGrapheme(text, [&](std::string_view character) {
            if (const StrokeGlyph* g = glyph(character)) {
                for (const auto& stroke : g->strokes) {
                    for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
                        segment(pen, stroke[i], stroke[i + 1]);
                    }
                }
            }
            pen += advance * cell;
        });
        return pen;
    }

    // The text as polylines in a y-down view space whose origin is the text's top-left corner,
    // computed in double precision. Characters without a glyph leave a gap of one advance.
    static std::vector<std::vector<ViewPoint>> strokes(std::string_view text, double height);

    // The width from the left edge of the first glyph box to the right edge of the last, in
    // single precision: (height / 6) * (n * 5.6 - 1.5999999) for n characters, 0 when empty.
    static double width(std::string_view text, double height);
    // The same for a known character count.
    static float width(std::size_t characterCount, float height);

    // What `fit` keeps of a text: a beginning of it and a number of trailing full stops.
    struct Fitted {
        std::string_view prefix;
        int fullStops = 0;

        bool operator==(const Fitted&) const = default;
    };
    // `fit` without building the string, for texts drawn every frame.
    static Fitted fitted(std::string_view text, float height, float maxWidth);

    // The text unchanged when it fits `maxWidth`, else its longest beginning that fits
    // together with up to three full stops, else those stops alone, else the empty text.
    static std::string fit(std::string_view text, float height, float maxWidth);

    // The text with diacritics folded away, upper-cased, and every character the font cannot
    // draw replaced by "-". Invalid UTF-8 bytes count as characters without a glyph.
    static std::string sanitize(std::string_view text);
};

}  // namespace rf
