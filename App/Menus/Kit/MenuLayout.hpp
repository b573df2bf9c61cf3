#pragma once

// Lays a menu tree out in points: stacks, rows with flexible gaps, wrapped notes and the
// screen's own scale and scroll. Text in the system font is measured through `TextMeasure`,
// so the layout runs the same with the real font and without a window.

#include <cstddef>
#include <string_view>
#include <vector>

#include "App/Menus/Kit/MenuNode.hpp"
#include "App/Menus/Text/TextMeasure.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"

namespace rf::menus {

// Lays `node` out with its top-left corner at (x, y) in a space `offered` points wide and
// returns its size (also stored in its frame).
Rect layOut(Node& node, float x, float y, float offered, const TextMeasure& measure);

// Moves a laid-out node and everything in it.
void translate(Node& node, float dx, float dy);

// The face a label or a note is set in.
inline FontFace textFace(const Node& node) { return node.bold ? FontFace::bold : FontFace::sans; }

// `text` broken into lines no wider than `width` in `face`, where line breaking allows (see
// `wrapParagraph`); a word wider than a line is broken between its characters (a line holds
// at least one character).
std::vector<std::string> wrapLines(std::string_view text, float width, float size, float tracking,
                                   FontFace face, const TextMeasure& measure);

// The rows a laid-out label (one) or note is drawn in, each set at `size` with `tracking`
// points between its characters and `lineHeight` below the one before it.
struct TextRows {
    struct Row {
        // Its text, from byte `start` of the node's.
        std::string_view text;
        std::size_t start = 0;
        // Its top-left corner, in layout points: a note's rows centred in its frame unless it
        // stands at its leading edge.
        float x = 0;
        float y = 0;
        // It ends inside a word and shows a hyphen after it.
        bool hyphen = false;
    };
    float size = 0;
    float tracking = 0;
    float lineHeight = 0;
    std::vector<Row> rows;
};
TextRows textRows(const Node& node, const TextMeasure& measure);

// Where a code point of a laid-out label's or note's text stands, in layout points, and
// whether it is read right to left.
struct TextCharacterFrame {
    Rect frame;
    bool rightToLeft = false;
};
// Each code point's: the box of its character as its row is set (`TextMeasure::setLine`, the
// code points of a character sharing its box, which holds every glyph cluster drawn for it), as
// tall as the row. A code point that no row shows (a space where a note wraps) stands after the
// end of the row before, without width. A stroked text's characters stand where the stroke font
// draws them (`strokeTextBox`): each in the cell its pen advances over, as tall as the text.
std::vector<TextCharacterFrame> textCharacterFrames(const Node& node, const TextMeasure& measure);

// Where a laid-out stroked text's letters are drawn, in layout points: from the left edge of
// its first glyph to the right edge of its last, as tall as the text, centred in its frame; a
// clipped text wider than its frame from the frame's leading edge (and cut at its trailing one).
Rect strokeTextBox(const Node& node);

// How many lines a multi-line field shows: as tall as its rows, at least this many lines of its
// font (`fieldLineHeight`) and at most that many, scrolling past them.
constexpr std::size_t fieldMinimumLines = 3;
constexpr std::size_t fieldMaximumLines = 6;

// The scale of a menu screen of content size `content` in a window of size `available`: at
// least 1, at most 1.6, and 0.9 of what would fill the tighter direction.
float screenScale(ViewSize available, ViewSize content);

// Where a laid-out screen stands in the window: a point p of the layout shows at
// (originX + p.x * scale, originY + p.y * scale).
struct ScreenGeometry {
    float scale = 1;
    float originX = 0;
    float originY = 0;
    ViewSize content;     // the padded content, unscaled
    float maxScroll = 0;  // how far a content taller than the window scrolls

    float toWindowX(float x) const { return originX + x * scale; }
    float toWindowY(float y) const { return originY + y * scale; }
    float fromWindowX(float x) const { return (x - originX) / scale; }
    float fromWindowY(float y) const { return (y - originY) / scale; }
    Rect toWindow(const Rect& r) const {
        return {toWindowX(r.x), toWindowY(r.y), r.width * scale, r.height * scale};
    }
};

// What a menu screen keeps around its content: left and right, and top and bottom.
constexpr float screenPaddingX = 14;
constexpr float screenPaddingY = 12;
// The width a screen's content is offered in a window of `available`, before its own most:
// the window less the padding at its sides.
float screenOffered(ViewSize available);

// A menu screen's frame: the content at most `maxWidth` wide (`screenOffered`), padded
// `screenPaddingX` points left and right and `screenPaddingY` top and bottom, scaled about its
// centre and centred in the window, or scrolled by `scroll` points (clamped) when taller than
// the window.
ScreenGeometry layOutScreen(Node& content, float maxWidth, ViewSize available, float scroll,
                            const TextMeasure& measure);

// Places a screen already laid out (its `content` set) at `scale`: centred, or scrolled by
// `scroll` points (clamped) when taller than the window.
void placeScreen(ScreenGeometry& geometry, float scale, ViewSize available, float scroll);

// A layer over the arena, centred across the window and standing `roomAbove` points below its
// top: at scale 1, or smaller where it would not fit whole, never larger. It keeps 14 points
// from the window's sides and 12 from its bottom. Below it, it leaves `roomBelow` points of the
// window free (what the root view shows under it stands there) as long as it can stay at least
// `topLayerLeastScale` of its size; in a window too short for both it gives that room up
// before it shrinks further.
ScreenGeometry layOutTopLayer(Node& content, ViewSize available, const TextMeasure& measure,
                              float roomBelow = 0, float roomAbove = 0);
// Places a layer over the arena already laid out (its `content` set) as `layOutTopLayer` does,
// `roomAbove` points below the window's top: where it stands follows from its size alone.
void placeTopLayer(ScreenGeometry& geometry, ViewSize available, float roomBelow = 0,
                   float roomAbove = 0);
// How far a layer over the arena shrinks to leave room below it: smaller, its texts would be
// hard to read.
constexpr float topLayerLeastScale = 0.75f;

// The control under a window point, or null.
const Node* hitTest(const Node& root, const ScreenGeometry& geometry, float x, float y);

}  // namespace rf::menus
