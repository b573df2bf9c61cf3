/*
 * Lays out a tree of menu nodes and fits it to the window. `layOut` recurses through the tree and
 * writes each node's frame in content coordinates. Leaves are measured by `layOutLeaf`, which also
 * wraps a note into the lines, hyphens and line starts that `textRows` and `textCharacterFrames`
 * read later, so those two need a layout to have run first. Stacks place their children one below
 * the other; rows share spare width among filling children and spacers. `layOutScreen` and
 * `layOutTopLayer` then turn the content's size into a scale and origin, which `hitTest` uses to
 * map a window point back into the tree.
 */
#include "App/Menus/Kit/MenuLayout.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "App/Menus/Fields/FieldLayout.hpp"
#include "App/Menus/Text/TextWrap.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf::menus {

// Depth first, a node before its children, so the first match in that order wins; null when no
// node has the id.
const Node* findNode(const Node& root, std::string_view id) {
    if (root.id == id) return &root;
    for (const Node& child : root.children) {
        if (const Node* found = findNode(child, id)) return found;
    }
    return nullptr;
}

// In the order `forEachNode` visits them.
std::vector<const Node*> controls(const Node& root) {
    std::vector<const Node*> found;
    forEachNode(root, [&](const Node& node) {
        if (node.isControl()) found.push_back(&node);
    });
    return found;
}

// Moves every node `forEachNode` visits from `node` by the same amount, so a subtree keeps its
// inner arrangement.
void translate(Node& node, float dx, float dy) {
    forEachNode(node, [&](Node& n) {
        n.frame.x += dx;
        n.frame.y += dy;
    });
}

namespace {

// A note whose size is unset (zero or less) is set at 12.
float noteSize(const Node& node) { return node.textSize > 0 ? node.textSize : 12; }

// A note's text in lines.
std::vector<WrappedLine> wrapNote(std::string_view text, float width, float size, float tracking,
                                  FontFace face, const TextMeasure& measure) {
    // wrapParagraph weighs each piece by these two costs: its width as set, and its width with a
    // hyphen shown after it, both at the note's size, tracking and face.
    const auto advance = [&](std::string_view piece) {
        return measure.width(piece, size, tracking, face);
    };
    const auto hyphenated = [&](std::string_view piece) {
        return measure.hyphenatedWidth(piece, size, tracking, face);
    };
    return wrapParagraph(text, width, tracking, advance, hyphenated);
}

}  // namespace

std::vector<std::string> wrapLines(std::string_view text, float width, float size, float tracking,
                                   FontFace face, const TextMeasure& measure) {
    // Each line is the text from its start up to its shown end, without the hyphen a line may
    // show.
    std::vector<std::string> lines;
    for (const WrappedLine& line : wrapNote(text, width, size, tracking, face, measure)) {
        lines.emplace_back(text.substr(line.start, line.shownEnd - line.start));
    }
    return lines;
}

// A label gives one row at its frame's origin. A note gives one row per line that `layOut` stored,
// stacked one line height apart. Any other kind gives no rows.
TextRows textRows(const Node& node, const TextMeasure& measure) {
    TextRows rows;
    if (node.kind == NodeKind::label) {
        rows.size = node.textSize;
        rows.tracking = labelTracking;
        rows.lineHeight = measure.lineHeight(rows.size);
        rows.rows.push_back({node.text, 0, node.frame.x, node.frame.y, false});
        return rows;
    }
    if (node.kind != NodeKind::note) return rows;
    rows.size = noteSize(node);
    rows.tracking = noteTracking;
    rows.lineHeight = measure.lineHeight(rows.size);
    float y = node.frame.y;
    for (std::size_t i = 0; i < node.lines.size(); ++i) {
        const std::string& line = node.lines[i];
        // The per-line vectors may be shorter than `lines`; a line without an entry shows no
        // hyphen and counts from byte 0.
        const bool hyphen = i < node.hyphens.size() && node.hyphens[i];
        float x = node.frame.x;
        if (node.align != Align::leading) {
            const FontFace face = textFace(node);
            const float w = hyphen ? measure.hyphenatedWidth(line, rows.size, rows.tracking, face)
                                   : measure.width(line, rows.size, rows.tracking, face);
            x += (node.frame.width - w) / 2;
        }
        const std::size_t start = i < node.lineStarts.size() ? node.lineStarts[i] : 0;
        rows.rows.push_back({line, start, x, y, hyphen});
        y += rows.lineHeight;
    }
    return rows;
}

// The width is at least 1, so empty text still has a box. The box is centred both ways in the
// frame, except that a clipped text wider than its frame starts at the frame's left edge. For
// example, frame x 10 and width 100 with text 60 wide gives x 30.
Rect strokeTextBox(const Node& node) {
    const float height = node.textSize;
    const float width =
        std::max(static_cast<float>(StrokeTypeface::width(node.text, height)), 1.0f);
    const Rect& frame = node.frame;
    const bool cut = node.clipped && width > frame.width;
    return {cut ? frame.x : frame.x + (frame.width - width) / 2,
            frame.y + (frame.height - height) / 2, width, height};
}

namespace {

// A stroked text's code points, each in the cell of its character: the pen's advance over it.
std::vector<TextCharacterFrame> strokeCharacterFrames(const Node& node) {
    // One cell per grapheme. Every code point of the grapheme gets the same cell, so a letter with
    // a combining mark yields two frames at the same x.
    const Rect box = strokeTextBox(node);
    const float cell = StrokeTypeface::advance * node.textSize / 6;
    std::vector<TextCharacterFrame> frames;
    float pen = box.x;
    text::forEachGrapheme(node.text, [&](std::string_view character) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
        const auto length = static_cast<std::int32_t>(character.size());
        for (std::int32_t at = 0; at < length;) {
            U8_FWD_1(bytes, at, length);
            frames.push_back({{pen, box.y, cell, box.height}});
        }
        pen += cell;
    });
    return frames;
}

}  // namespace

// One frame per code point of the node's text, in text order. Code points between rows, which no
// row shows, get a zero-width frame at the end of the row before them, or at the node's origin
// before the first row. Code points after the last row get one at that row's end. Each row is set
// left to right. A character's odd embedding level marks its frame as right to left.
std::vector<TextCharacterFrame> textCharacterFrames(const Node& node, const TextMeasure& measure) {
    if (node.kind == NodeKind::strokeText) return strokeCharacterFrames(node);
    const TextRows rows = textRows(node, measure);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(node.text.data());
    const auto length = static_cast<std::int32_t>(node.text.size());
    std::vector<TextCharacterFrame> frames;
    std::int32_t at = 0;
    // Each code point from `at` up to `end` in `frame`.
    const auto upTo = [&](std::size_t end, const TextCharacterFrame& frame) {
        // `at` is shared across calls, so each code point is recorded exactly once. The loop stops
        // at the first code point that starts at or past `end`.
        while (at < length && static_cast<std::size_t>(at) < end) {
            U8_FWD_1(bytes, at, length);
            frames.push_back(frame);
        }
    };
    TextCharacterFrame rowEnd{{node.frame.x, node.frame.y, 0, rows.lineHeight}};
    for (const TextRows::Row& row : rows.rows) {
        upTo(row.start, rowEnd);
        const SetLine set = measure.setLine(row.text, LineDirection::leftToRight, rows.size,
                                            textFace(node), rows.tracking);
        for (const LineCharacter& c : set.characters) {
            // Every code point up to the end of a set character takes that character's box, so a
            // cluster of several code points shares one frame.
            upTo(row.start + c.end,
                 {{row.x + c.x, row.y, c.width, rows.lineHeight}, c.level % 2 == 1});
        }
        rowEnd = {{row.x + set.width, row.y, 0, rows.lineHeight}};
    }
    upTo(node.text.size(), rowEnd);
    return frames;
}

namespace {

// The least width a laid-out item that yields keeps (see `Node::yields`).
float leastWidth(const Node& node) {
    if (node.clipped) return 1;
    float least = 0;
    for (const Node& child : node.children) {
        if (!child.clipped) least = std::max(least, child.frame.width);
    }
    return std::max(least + node.padding.horizontal(), node.minWidth);
}

// The width a node may take of what it is offered.
float allowed(const Node& node, float offered) {
    // A fixed width wins even when it exceeds the offer.
    if (node.fixedWidth >= 0) return node.fixedWidth;
    return std::min(offered, node.maxWidth);
}

// Returns only a size at the origin, because `layOut` sets the position.
Rect layOutLeaf(Node& node, float offered, const TextMeasure& measure) {
    switch (node.kind) {
    case NodeKind::strokeText: {
        auto w =
            std::max(static_cast<float>(StrokeTypeface::width(node.text, node.textSize)), 1.0f);
        // Clipped stroked text narrows to the offer, but never below 1.
        if (node.clipped) w = std::min(w, std::max(offered, 1.0f));
        return {0, 0, w, node.textSize};
    }
    case NodeKind::label:
        return {0, 0, measure.width(node.text, node.textSize, labelTracking, textFace(node)),
                measure.lineHeight(node.textSize)};
    case NodeKind::note: {
        // The limit is at least 1, so wrapping is never asked for zero or negative room.
        const float limit = std::max(allowed(node, offered), 1.0f);
        // The note is rewrapped on every layout, so the stored lines always match the latest
        // width.
        node.lines.clear();
        node.hyphens.clear();
        node.lineStarts.clear();
        float w = 0;
        for (const WrappedLine& line :
             wrapNote(node.text, limit, noteSize(node), noteTracking, textFace(node), measure)) {
            const std::string_view shown =
                std::string_view(node.text).substr(line.start, line.shownEnd - line.start);
            node.lines.emplace_back(shown);
            node.hyphens.push_back(line.hyphen);
            node.lineStarts.push_back(line.start);
            w = std::max(w, line.hyphen ? measure.hyphenatedWidth(shown, noteSize(node),
                                                                  noteTracking, textFace(node))
                                        : measure.width(shown, noteSize(node), noteTracking,
                                                        textFace(node)));
        }
        // The note takes the widest line, or the whole limit when it fills, and never more than
        // the limit. Its height is one line height per line.
        if (node.fillWidth) w = limit;
        return {0, 0, std::min(w, limit),
                measure.lineHeight(noteSize(node)) * static_cast<float>(node.lines.size())};
    }
    case NodeKind::rule:
        return {0, 0, offered, 1};
    case NodeKind::square:
        return {0, 0, node.fixedWidth, node.fixedWidth};
    case NodeKind::spacer:
        return {0, 0, node.minWidth, 0};
    case NodeKind::textField: {
        const float w = allowed(node, offered);
        if (!node.multiline) {
            return {0, 0, w, measure.lineHeight(fieldFontSize) + node.padding.vertical()};
        }
        // As tall as its rows, at least a few lines of its font and at most a few more, as a
        // text view in a scrolled window that grows with it between two heights.
        const std::vector<FieldRow> rows =
            fieldRows(node.text, true, std::max(w - node.padding.horizontal(), 1.0f), measure);
        node.lines.clear();
        for (const FieldRow& row : rows) {
            node.lines.emplace_back(
                std::string_view(node.text).substr(row.start, row.shownEnd - row.start));
        }
        const std::vector<FieldRowPlace> places = placeFieldRows(node.text, rows, true, measure);
        const float line = fieldLineHeight(measure);
        // The content's height is the bottom of the last placed row. For example, with a line of
        // 20 and limits of 3 and 6 lines, content 30 tall becomes 60 and content 200 tall becomes
        // 120, before padding.
        const float content = places.back().top + places.back().height();
        return {0, 0, w,
                std::clamp(content, line * static_cast<float>(fieldMinimumLines),
                           line * static_cast<float>(fieldMaximumLines)) +
                    node.padding.vertical()};
    }
    default:
        return {};
    }
}

}  // namespace

Rect layOut(Node& node, float x, float y, float offered, const TextMeasure& measure) {
    // `own` is what this node takes of the offer; `inner` is that less horizontal padding, never
    // negative. Children are offered `inner`.
    const float own = allowed(node, offered);
    const float inner = std::max(own - node.padding.horizontal(), 0.0f);
    float width = 0;
    float height = 0;

    switch (node.kind) {
    case NodeKind::vstack:
    case NodeKind::panel:
    case NodeKind::button:
    case NodeKind::option:
    case NodeKind::switchRow: {
        // Children one below the other; a panel or control holds exactly one child.
        float cursor = y + node.padding.top;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i > 0) cursor += node.spacing;
            const Rect r = layOut(node.children[i], x + node.padding.left, cursor, inner, measure);
            width = std::max(width, r.width);
            cursor += r.height;
        }
        height = cursor - y + node.padding.bottom;
        // For example, a minimum height of 40 and content 30 tall moves a control's child down 5.
        if (height < node.minHeight) {
            // A control's caption sits level with its graphic; a stack or panel keeps its
            // content at the top.
            if (node.isControl()) {
                for (Node& child : node.children) {
                    translate(child, 0, (node.minHeight - height) / 2);
                }
            }
            height = node.minHeight;
        }
        // A filling or fixed-width stack is as wide as its content box. Padding is then added, the
        // result is kept at least at the minimum width, and, unless the width is fixed, it is
        // capped at `own`.
        if (node.fillWidth || node.fixedWidth >= 0) width = inner;
        width = std::max(width + node.padding.horizontal(), node.minWidth);
        if (node.fixedWidth < 0) width = std::min(width, own);
        // Align every child within the content width.
        const float content = width - node.padding.horizontal();
        for (Node& child : node.children) {
            // Only centring moves a child; each child is moved by half of the room it leaves.
            const float dx = node.align == Align::center ? (content - child.frame.width) / 2 : 0;
            if (dx != 0) translate(child, dx, 0);
        }
        break;
    }
    case NodeKind::hstack: {
        // Fixed children first, then the spare width to the flexible ones: filling
        // children up to their maximum, the rest to the gaps.
        float used =
            node.spacing * static_cast<float>(std::max<std::size_t>(node.children.size(), 1) - 1);
        int fillers = 0;
        int gaps = 0;
        std::vector<float> widths(node.children.size(), 0);
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            Node& child = node.children[i];
            if (child.kind == NodeKind::spacer) {
                ++gaps;
                used += child.minWidth;
            } else if (child.fillWidth) {
                ++fillers;
            } else {
                // This pass only measures, at the origin with the whole inner width offered. Each
                // child is laid out again below, at its place and settled width.
                widths[i] = layOut(child, 0, 0, inner, measure).width;
                used += widths[i];
            }
        }
        // Too narrow for them all: the items that yield give up room first.
        for (std::size_t i = 0; i < node.children.size() && used > inner; ++i) {
            const Node& child = node.children[i];
            if (!child.yields || child.kind == NodeKind::spacer || child.fillWidth) continue;
            const float least = leastWidth(child);
            if (widths[i] <= least) continue;
            // Down to its least exactly, so that what it keeps lays out as before (a note on
            // its one line).
            const float kept = std::max(widths[i] - (used - inner), least);
            used -= widths[i] - kept;
            widths[i] = kept;
        }
        float spare = std::max(inner - used, 0.0f);
        // Each filling child gets an equal share, capped at its maximum width. What the caps leave
        // over goes to the spacers.
        const float share = fillers > 0 ? spare / static_cast<float>(fillers) : 0;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            Node& child = node.children[i];
            if (child.kind != NodeKind::spacer && child.fillWidth) {
                widths[i] = std::min(share, child.maxWidth);
                spare -= widths[i];
            }
        }
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (node.children[i].kind == NodeKind::spacer) {
                // Spacers divide what the fillers leave; this only runs for spacers, so `gaps` is
                // not zero here.
                widths[i] = node.children[i].minWidth + spare / static_cast<float>(gaps);
            }
        }
        float cursor = x + node.padding.left;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i > 0) cursor += node.spacing;
            Node& child = node.children[i];
            const Rect r = layOut(child, cursor, y + node.padding.top, widths[i], measure);
            // A spacer's leaf layout reports only its minimum width, so its frame takes the width
            // it was given.
            if (child.kind == NodeKind::spacer) child.frame.width = widths[i];
            cursor += child.frame.width;
            height = std::max(height, r.height);
        }
        // Rows centre their items vertically, or stand them at the top.
        for (Node& child : node.children) {
            if (node.align == Align::center) {
                // For example, a row 30 tall moves a child 20 tall down 5.
                translate(child, 0, (height - child.frame.height) / 2);
            }
        }
        width = cursor - x - node.padding.left;
        // A row with fillers or spacers spans its whole inner width even when they got nothing.
        if (fillers + gaps > 0) width = std::max(width, inner);
        width += node.padding.horizontal();
        height += node.padding.vertical();
        break;
    }
    default: {
        const Rect r = layOutLeaf(node, own, measure);
        width = r.width;
        height = r.height;
        break;
    }
    }
    node.frame = {x, y, width, height};
    return node.frame;
}

float screenScale(ViewSize available, ViewSize content) {
    // An empty content keeps scale 1.
    if (content.width <= 0 || content.height <= 0) return 1;
    // The result is 0.9 of the factor that fits the content both ways, clamped to between 1 and
    // 1.6, so content is never drawn below its own size. For example, 1200 by 800 available for
    // 600 by 500 content gives 1.6, then 1.44.
    const double m = std::min(available.width / content.width, available.height / content.height);
    return static_cast<float>(std::clamp(0.9 * m, 1.0, 1.6));
}

float screenOffered(ViewSize available) {
    return std::max(static_cast<float>(available.width) - 2 * screenPaddingX, 1.0f);
}

ScreenGeometry layOutScreen(Node& content, float maxWidth, ViewSize available, float scroll,
                            const TextMeasure& measure) {
    // Content starts inside the screen padding, and its size below includes that padding on both
    // sides.
    const float offered = std::min(maxWidth, screenOffered(available));
    const Rect r = layOut(content, screenPaddingX, screenPaddingY, offered, measure);
    ScreenGeometry g;
    g.content = {r.width + 2 * screenPaddingX, r.height + 2 * screenPaddingY};
    placeScreen(g, screenScale(available, g.content), available, scroll);
    return g;
}

// The content is centred across the window, which leaves a negative origin when it is wider. It is
// centred down the window when it fits; otherwise it scrolls. For example, 1000 scaled against an
// 800 window gives a maximum scroll of 200, and a scroll of 250 puts the origin at -200.
void placeScreen(ScreenGeometry& g, float scale, ViewSize available, float scroll) {
    g.scale = scale;
    const auto scaledWidth = static_cast<float>(g.content.width) * g.scale;
    const auto scaledHeight = static_cast<float>(g.content.height) * g.scale;
    g.originX = (static_cast<float>(available.width) - scaledWidth) / 2;
    const auto windowHeight = static_cast<float>(available.height);
    g.maxScroll = 0;
    if (scaledHeight <= windowHeight) {
        g.originY = (windowHeight - scaledHeight) / 2;
    } else {
        g.maxScroll = scaledHeight - windowHeight;
        g.originY = -std::clamp(scroll, 0.0f, g.maxScroll);
    }
}

namespace {

// How much wider a laid-out tree needs to be for everything in it to stay inside the room its
// parent gives it: a row of controls too wide for the space it was offered reaches past its
// parent's padding.
float overflow(const Node& node) {
    // The amount a child reaches past either side of its parent's content box adds up, and the
    // largest amount anywhere in the tree is returned.
    float most = 0;
    const float left = node.frame.x + node.padding.left;
    const float right = node.frame.maxX() - node.padding.right;
    for (const Node& child : node.children) {
        const float past =
            std::max(child.frame.maxX() - right, 0.0f) + std::max(left - child.frame.x, 0.0f);
        most = std::max({most, past, overflow(child)});
    }
    return most;
}

// What a layer over the arena keeps from the window's sides and its bottom.
constexpr float topLayerSides = 14;
constexpr float topLayerBottom = 12;

float topLayerAcross(ViewSize available) {
    return std::max(static_cast<float>(available.width) - 2 * topLayerSides, 1.0f);
}

}  // namespace

ScreenGeometry layOutTopLayer(Node& content, ViewSize available, const TextMeasure& measure,
                              float roomBelow, float roomAbove) {
    // Widening stops at once in practice: the room an overflow asks for is what it lacked.
    constexpr int mostWidenings = 3;
    const float across = topLayerAcross(available);
    Rect r = layOut(content, 0, 0, across, measure);
    // What cannot be as narrow as the window (a card's buttons beside the least of its name)
    // is laid out at the width it takes, then scaled down to the window's.
    float laidOut = across;
    // Each pass widens the offer by the overflow still found and lays the tree out again; at most
    // three passes run.
    for (int i = 0; i < mostWidenings; ++i) {
        // Less than a thousandth of a point is the rounding of widths added up.
        const float more = overflow(content);
        if (more <= 0.001f) break;
        laidOut += more;
        r = layOut(content, 0, 0, laidOut, measure);
    }
    ScreenGeometry g;
    g.content = {r.width, r.height};
    placeTopLayer(g, available, roomBelow, roomAbove);
    return g;
}

// Never scales above 1 or beyond the room across. `keepingRoom` also leaves the larger of
// `roomBelow` and the bottom margin free; `fillingWindow` leaves only the margin. The scale is
// `keepingRoom` unless that falls below `topLayerLeastScale`, when it rises toward that least
// scale as far as `fillingWindow` allows. The layer hangs from `roomAbove` and never scrolls.
void placeTopLayer(ScreenGeometry& g, ViewSize available, float roomBelow, float roomAbove) {
    const auto width = static_cast<float>(available.width);
    const auto height = static_cast<float>(available.height) - roomAbove;
    const float across = topLayerAcross(available);
    const auto contentWidth = static_cast<float>(g.content.width);
    const auto contentHeight = static_cast<float>(g.content.height);
    g.scale = 1;
    if (contentWidth > 0 && contentHeight > 0) {
        const float fitsAcross = std::min(1.0f, across / contentWidth);
        const float keepingRoom =
            std::min(fitsAcross, (height - std::max(roomBelow, topLayerBottom)) / contentHeight);
        const float fillingWindow =
            std::min(fitsAcross, std::max(height - topLayerBottom, 1.0f) / contentHeight);
        g.scale = std::max(keepingRoom, std::min(fillingWindow, topLayerLeastScale));
    }
    g.originX = (width - contentWidth * g.scale) / 2;
    g.originY = roomAbove;
    g.maxScroll = 0;
}

const Node* hitTest(const Node& root, const ScreenGeometry& geometry, float x, float y) {
    // Window coordinates are mapped into the tree's content coordinates.
    const float px = geometry.fromWindowX(x);
    const float py = geometry.fromWindowY(y);
    const Node* hit = nullptr;
    forEachNode(root, [&](const Node& node) {
        // Of the controls containing the point, the last one `forEachNode` visits wins.
        if (node.isControl() && node.frame.contains(px, py)) hit = &node;
    });
    return hit;
}

}  // namespace rf::menus
