#pragma once

// How wide the menus' system-font texts are, in points, and where each character of a line
// stands: the one question that layout, the fields' placement and line breaking ask of the
// fonts. The real measure reads the loaded fonts; the estimate stands in without a window.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "App/Menus/Text/BidiText.hpp"
#include "App/Menus/Text/FontFace.hpp"

namespace rf::menus {

// The units a line is placed in: 1024ths of a pixel, as the desktop's text layout places its
// glyphs. A cluster is shared among its characters, and a point found in it, in whole units.
constexpr float textUnitsPerPixel = 1024;

// One character of a set line, from a caret stop to the next (`caretStops`: a conjunct holds
// several): its bytes in the line, and its box from the line's left end. The characters of a
// cluster the fonts draw as one (a ligature, a conjunct) share its width in equal parts, from
// its start in the direction it is read, as the desktop shares it among its cursor positions.
struct LineCharacter {
    std::size_t start = 0;
    std::size_t end = 0;
    float x = 0;
    float width = 0;
    // Its embedding level (`VisualRun::level`).
    std::uint8_t level = 0;
    bool operator==(const LineCharacter&) const = default;
};

// One glyph cluster of a set line: what the fonts draw as one piece (a character alone, a
// letter and its marks, a ligature, a conjunct): its bytes in the line, its box from the
// line's left end, and whether it reads right to left.
struct LineCluster {
    std::size_t start = 0;
    std::size_t end = 0;
    float x = 0;
    float width = 0;
    bool rightToLeft = false;
    bool operator==(const LineCluster&) const = default;
};

// How far a line reaches above and below its baseline, in points: as the desktop's layout
// rounds a font's extents for the screen, each up to a whole pixel at the em of its size.
struct LineExtents {
    float ascent = 0;
    float descent = 0;
    float height() const { return ascent + descent; }
    // Reaching as far as either, either way.
    LineExtents united(const LineExtents& other) const {
        return {ascent > other.ascent ? ascent : other.ascent,
                descent > other.descent ? descent : other.descent};
    }
    bool operator==(const LineExtents&) const = default;
};

// A piece of a set line drawn from one font: its bytes in the line, and how far that font
// reaches above and below the line's baseline (moved with the piece where it stands off the
// baseline; a box drawn for a character no font has reaches as far as the box).
struct LinePiece {
    std::size_t start = 0;
    std::size_t end = 0;
    LineExtents extents;
    bool operator==(const LinePiece&) const = default;
};

// A line as it is set: its runs of one direction as they are seen (`visualLine`), its glyph
// clusters as they are seen, every character in text order, and the line's advance. Its pieces
// in text order, and its extents: as far as its pieces' fonts reach, as the desktop makes a
// line as tall as the fonts on it; an empty line's those of its face's first font.
struct SetLine {
    VisualLine visual;
    std::vector<LineCluster> clusters;
    std::vector<LineCharacter> characters;
    float width = 0;
    std::vector<LinePiece> pieces;
    LineExtents extents;
};

// The characters of a line (`set.characters`), one from each of its caret stops to the next
// (`stops`, the line's `caretStops`), placed from its clusters, the one place where a
// character's box is decided: a cluster's width shared in equal parts by the characters that
// start in it, from its start in the direction it is read; a cluster that starts inside a
// character is that character's too, unless another starts in it (a Thai tone mark drawn with
// the SARA AM after it is the SARA AM's alone). The characters stand side by side from the line's
// left end, each x the very sum of the widths on its left, so the right edge of one is the left
// edge of the next; each takes the level of its run.
void placeCharacters(const std::vector<std::size_t>& stops, SetLine& set);

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // The advance of one line in `face`, with `tracking` points added between characters.
    virtual float width(std::string_view text, float size, float tracking, FontFace face) const = 0;
    virtual float lineHeight(float size) const = 0;
    // The advance of a line that ends inside a word, shown with a hyphen after it (in its last
    // character's cluster: no tracking before it). Unless the fonts say otherwise, a hyphen is
    // as wide as "-".
    virtual float hyphenatedWidth(std::string_view text, float size, float tracking,
                                  FontFace face) const;
    // `line` (without line breaks) read in `direction` and set in `face` with `tracking`
    // points between characters: where each of its characters stands; with `hyphen`, ending
    // inside a word, the hyphen shown after it in its last character's cluster
    // (`hyphenatedWidth`). Unless the fonts say otherwise, each character is as wide as `width`
    // gives it alone, with half the tracking on either side that has a neighbour, the runs side
    // by side as they are seen, the line one piece as far as `lineExtents` says.
    virtual SetLine setLine(std::string_view line, LineDirection direction, float size,
                            FontFace face, float tracking = 0, bool hyphen = false) const;
    // How far `line` reaches above and below its baseline set so (`SetLine::extents`), its
    // characters left unplaced. Unless the fonts say otherwise, a line height (`lineHeight`),
    // a fifth of it below the baseline.
    virtual LineExtents lineExtents(std::string_view line, LineDirection direction, float size,
                                    FontFace face) const;
};

// A fixed advance per character: for tests and anywhere the font is not loaded.
class EstimatedTextMeasure final : public TextMeasure {
public:
    float width(std::string_view text, float size, float tracking, FontFace face) const override;
    float lineHeight(float size) const override { return size * 1.25f; }
    // The size above the baseline and the rest of a line height below it, each up to a whole
    // pixel as a font's are.
    LineExtents lineExtents(std::string_view, LineDirection, float size, FontFace) const override {
        return {std::ceil(size), std::ceil(lineHeight(size) - size)};
    }
};

// Tracking (added letter spacing) of the two system-font texts.
constexpr float labelTracking = 1.1f;
constexpr float noteTracking = 0.6f;
constexpr float fieldFontSize = 14;

}  // namespace rf::menus
