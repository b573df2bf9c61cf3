#include "App/Menus/Drawing/MenuDrawing.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "App/Menus/Kit/MenuStyle.hpp"
#include "App/Menus/Text/BidiText.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf::menus {

namespace {

ImU32 color(Float4 c, float opacity = 1) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(c.x, c.y, c.z, std::clamp(c.w * opacity, 0.0f, 1.0f)));
}

float easeOut(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return 1 - (1 - t) * (1 - t);
}

// The whole pixel a glyph drawn at `at` stands on, as the desktop's renderer (cairo) stands a
// glyph drawn at the point it moved to: the point kept in 256ths of a pixel, a tie going to the
// even one, then the nearest pixel, a half going up.
float pixelOfPoint(float at) {
    const double kept = std::nearbyint(static_cast<double>(at) * 256) / 256;
    return static_cast<float>(std::floor(kept + 0.5));
}

// The most quads a hex box is drawn in: its frame's (seven bands of pixels across by seven
// down) and its six digits.
constexpr int hexBoxQuads = 7 * 7 + 6;

float easeInOut(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

struct Painter {
    ImDrawList& list;
    const MenuController& menus;
    MenuFonts& fonts;
    const ScreenGeometry& geometry;
    float ppp;  // pixels per point
    double now;

    float scale() const { return geometry.scale * ppp; }
    ImVec2 at(float x, float y) const {
        return {geometry.toWindowX(x) * ppp, geometry.toWindowY(y) * ppp};
    }
    ImVec2 at(const Rect& r) const { return at(r.x, r.y); }
    ImVec2 end(const Rect& r) const { return at(r.maxX(), r.maxY()); }

    bool isFocused(const Node& node) const { return menus.focused() == node.id; }
    bool isHovered(const Node& node) const { return menus.hovered() == node.id; }
    bool isPressed(const Node& node) const { return menus.pressed() == node.id; }
    bool isActive(const Node& node) const { return menus.lit(node.id) >= 0.5f; }

    // A soft glow around a rectangle: a few widening outlines of falling opacity.
    void glowRect(ImVec2 a, ImVec2 b, Float4 c, float opacity, float radius) {
        const int steps = 4;
        for (int i = 1; i <= steps; ++i) {
            const float grow = radius * scale() * static_cast<float>(i) / steps;
            list.AddRect({a.x - grow, a.y - grow}, {b.x + grow, b.y + grow},
                         color(c, opacity * 0.5f * (1 - static_cast<float>(i - 1) / steps)), 0, 0,
                         radius * scale() / steps);
        }
    }

    void strokeText(const Node& node, float opacity, Rect box) {
        const float h = node.textSize;
        // Centred in the frame it was given; a clipped text wider than its frame starts at the
        // frame's leading edge and ends at its trailing one.
        const Rect letters = strokeTextBox(node);
        const bool cut = node.clipped && letters.width > box.width;
        const float ox = letters.x;
        const float oy = letters.y;
        if (cut) {
            // The glow may spread above, below and before the letters, never past the end.
            const float spread = node.weight + 3.0f;
            list.PushClipRect(at(box.x - spread, box.y - spread),
                              at(box.maxX(), box.maxY() + spread), true);
        }
        const float u = h / 6;
        // Round caps and joins: every segment on its own, with a dot at each end. The glow
        // passes are wide and faint enough to go without the dots.
        auto pass = [&](ImU32 c, float thickness, bool dots) {
            const float radius = thickness / 2;
            StrokeTypeface::layOut(node.text, 0, u, [&](float pen, Float2 p, Float2 q) {
                const ImVec2 a = at(ox + pen + p.x * u, oy + (6 - p.y) * u);
                const ImVec2 b = at(ox + pen + q.x * u, oy + (6 - q.y) * u);
                list.AddLine(a, b, c, thickness);
                if (dots && radius > 0.75f) {
                    list.AddCircleFilled(a, radius, c, 6);
                    list.AddCircleFilled(b, radius, c, 6);
                }
            });
        };
        if (node.glow) {
            pass(color(node.color, 0.5f * opacity * 0.35f), (node.weight + 3.0f) * scale(), false);
            pass(color(node.color, 0.5f * opacity * 0.5f), (node.weight + 1.2f) * scale(), false);
        }
        pass(color(node.color, opacity), node.weight * scale(), true);
        if (cut) list.PopClipRect();
    }

    // Draws `text`, read in `direction`, with its line's top left at `pos`: set at its size in
    // points, as it is measured, and scaled to the screen, so the glyphs stand where the
    // layout, a field's caret and its selection say they do; each glyph rasterised at the size
    // it shows at and stood on a whole pixel. Its baseline its face's first font's ascent below
    // the top, or at `baseline` (in the window) where a row of a field says where it is: the
    // field's text standing on a whole pixel, a row between pixels where its layout stands it
    // so.
    void systemText(std::string_view text, float size, float tracking, FontFace face, ImVec2 pos,
                    ImU32 c, LineDirection direction = LineDirection::leftToRight,
                    bool hyphen = false, std::optional<float> baseline = std::nullopt) {
        if (!fonts.loaded()) {
            // Dear ImGui's own font, the context's, stands in.
            std::string scratch;
            text = drawableText(text, scratch);
            list.AddText(ImGui::GetFont(), size * scale(), pos, c, text.data(),
                         text.data() + text.size());
            return;
        }
        const std::shared_ptr<const ShapedLine> shaped =
            fonts.shape(face, size, tracking, text, direction, hyphen);
        const ShapedLine& line = *shaped;
        const float s = scale();
        const int raster = std::max(1, static_cast<int>(std::lround(size * s)));
        const float grow = size * s / static_cast<float>(raster);
        // The line stands on whole pixels and each glyph on the whole pixel nearest its place
        // from there, as the desktop draws a layout: a mark half a pixel off its letter's
        // baseline stays with its letter, wherever the line's top falls.
        const float left = std::round(pos.x);
        // A field's row may stand its baseline between pixels (a paragraph whose pieces are
        // raised off it): each glyph then on the pixel nearest its own place, as a layout's is.
        const float exact =
            baseline ? *baseline : std::round(pos.y) + std::round(line.extents.ascent * s);
        const float base = std::round(exact);
        const float between = exact - base;
        // A colour glyph (an emoji) keeps its own colours, at the text's opacity.
        const ImU32 white = (c & IM_COL32_A_MASK) | (IM_COL32_WHITE & ~IM_COL32_A_MASK);
        // A quad a glyph, and a hex box's frame and digits.
        int reserved = 0;
        for (const ShapedGlyph& g : line.glyphs) reserved += isHexBox(g.glyph) ? hexBoxQuads : 1;
        list.PrimReserve(reserved * 6, reserved * 4);
        int drawn = 0;
        for (const ShapedGlyph& g : line.glyphs) {
            if (g.glyph == invisibleGlyph) continue;
            if (isHexBox(g.glyph)) {
                drawn += hexBox(g, left + g.x * s, exact + g.y * s, raster, c);
                continue;
            }
            const std::optional<AtlasGlyph> a = fonts.place(g, raster);
            if (!a) continue;
            const float x = left + std::round(g.x * s) + a->left * grow;
            const float y = base + std::round(g.y * s + between) - a->top * grow;
            list.PrimRectUV({x, y}, {x + a->width * grow, y + a->height * grow}, {a->u0, a->v0},
                            {a->u1, a->v1}, a->color ? white : c);
            ++drawn;
        }
        list.PrimUnreserve((reserved - drawn) * 6, (reserved - drawn) * 4);
    }

    // The box a character no font has is drawn as, its pen at (`x`, `y`) on its baseline, at an
    // em of `raster` pixels: a frame of lines a pad thick, a pad in from the pen's advance on
    // either side, and the code point's hex digits inside, row by row. The frame stands where
    // the pen is, between pixels too (the baseline of an item moved onto the line's by a
    // fraction of a pixel), each pixel lit by how much of it the frame covers, as the desktop
    // fills it; the digits are glyphs, each on its nearest pixel. Into the quads reserved for
    // it (at most `hexBoxQuads`); returns how many it drew.
    int hexBox(const ShapedGlyph& g, float x, float y, int raster, ImU32 c) {
        const char32_t code = g.glyph & ~hexBoxGlyph;
        const HexBox box = fonts.hexBox(g.font, raster);
        const auto pad = static_cast<float>(box.pad);
        const float top = y + static_cast<float>(box.descent - box.height);
        const float bottom = y + static_cast<float>(box.descent);
        const float left = x + pad;
        const float right = x + static_cast<float>(box.advance(code)) - pad;
        int drawn = frame(left, top, right, bottom, pad, c);
        const int columns = box.columns(code);
        const int digits = box.rows * columns;
        // As the desktop's layout places its box's digits: the last row's baseline two pads (the
        // frame's line and a gap) above the box's bottom, each row a digit's height and a gap
        // above the next, and each column three pads (outside, the frame's line, a gap) in from
        // the pen, a digit's width and a gap after the one before.
        for (int row = 0; row < box.rows; ++row) {
            const float rowY =
                y + static_cast<float>(box.descent) - 2 * pad -
                static_cast<float>((box.rows - 1 - row) * (box.digitHeight + box.pad));
            for (int column = 0; column < columns; ++column) {
                const int shift = 4 * (digits - 1 - (row * columns + column));
                const std::optional<AtlasGlyph> a =
                    fonts.placeDigit(box, static_cast<int>((code >> shift) & 0xF));
                if (!a) continue;
                const float dx =
                    pixelOfPoint(x + 3 * pad +
                                 static_cast<float>(column * (box.digitWidth + box.pad))) +
                    a->left;
                const float dy = pixelOfPoint(rowY) - a->top;
                list.PrimRectUV({dx, dy}, {dx + a->width, dy + a->height}, {a->u0, a->v0},
                                {a->u1, a->v1}, c);
                ++drawn;
            }
        }
        return drawn;
    }

    // The outline of the rectangle from (`x0`, `y0`) to (`x1`, `y1`) (anywhere between
    // pixels), its lines `width` thick inside it: each pixel in `c` at the share of its opacity
    // that the outline covers of it, the pixels of one share together in a quad. A pixel is
    // lit once, so where two lines meet in it their shares add up as in one filled shape.
    // Returns the quads drawn.
    int frame(float x0, float y0, float x1, float y1, float width, ImU32 c) {
        // Along each axis, the pixels' edges where the share of the outer or the inner
        // rectangle a pixel holds can change: a pixel an edge crosses stands alone.
        struct Band {
            float start = 0, end = 0;
            float outer = 0, inner = 0;
        };
        const auto bands = [](float from, float to, float in, std::array<Band, 7>& out) {
            std::array<float, 8> edges{std::floor(from),      std::ceil(from),
                                       std::floor(from + in), std::ceil(from + in),
                                       std::floor(to - in),   std::ceil(to - in),
                                       std::floor(to),        std::ceil(to)};
            std::sort(edges.begin(), edges.end());
            const auto share = [](float lo, float hi, float pixel) {
                return std::clamp(std::min(pixel + 1, hi) - std::max(pixel, lo), 0.0f, 1.0f);
            };
            std::size_t n = 0;
            for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
                if (edges[i + 1] <= edges[i]) continue;
                out[n++] = {edges[i], edges[i + 1], share(from, to, edges[i]),
                            share(from + in, to - in, edges[i])};
            }
            return n;
        };
        std::array<Band, 7> across{}, down{};
        const std::size_t columns = bands(x0, x1, width, across);
        const std::size_t rows = bands(y0, y1, width, down);
        const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
        const auto alpha = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF);
        int drawn = 0;
        for (std::size_t j = 0; j < rows; ++j) {
            for (std::size_t i = 0; i < columns; ++i) {
                const float share =
                    across[i].outer * down[j].outer - across[i].inner * down[j].inner;
                if (share <= 0) continue;
                const ImU32 shaded =
                    (c & ~IM_COL32_A_MASK) |
                    (static_cast<ImU32>(std::lround(alpha * share)) << IM_COL32_A_SHIFT);
                list.PrimRectUV({across[i].start, down[j].start}, {across[i].end, down[j].end},
                                white, white, shaded);
                ++drawn;
            }
        }
        return drawn;
    }

    void panel(const Node& node, float opacity) {
        const ImVec2 a = at(node.frame);
        const ImVec2 b = end(node.frame);
        const RenderStyle& s = menuStyle();
        const auto& appeared = menus.state().appeared;
        float drawn = 1;
        if (const auto found = appeared.find(node.id); found != appeared.end()) {
            drawn = easeOut(static_cast<float>((now - found->second) / 0.3));
        }
        glowRect(a, b, s.obstacleLine, 0.3f * opacity, 10);
        list.AddRectFilled(a, b, color(s.background, (node.opaque ? 1.0f : 0.92f) * opacity));
        // The border runs clockwise from the top-left corner and is drawn in as it appears.
        const std::array<ImVec2, 5> corners{a, ImVec2{b.x, a.y}, b, ImVec2{a.x, b.y}, a};
        const float perimeter = 2 * ((b.x - a.x) + (b.y - a.y));
        float left = perimeter * drawn;
        std::vector<ImVec2> path{corners[0]};
        for (std::size_t i = 1; i < corners.size() && left > 0; ++i) {
            const ImVec2 p = corners[i - 1];
            const ImVec2 q = corners[i];
            const float length = std::hypot(q.x - p.x, q.y - p.y);
            const float t = length > 0 ? std::min(left / length, 1.0f) : 1;
            path.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            left -= length;
        }
        list.AddPolyline(path.data(), static_cast<int>(path.size()), color(s.obstacleLine, opacity),
                         0, 1.5f * scale());
        // Corner brackets.
        const float arm = std::min({12 * scale(), (b.x - a.x) / 3, (b.y - a.y) / 3});
        const ImU32 bracket = color(s.hud, opacity * drawn);
        const float t = 2 * scale();
        const std::array<std::array<ImVec2, 3>, 4> brackets{{
            {ImVec2{a.x, a.y + arm}, a, ImVec2{a.x + arm, a.y}},
            {ImVec2{b.x, a.y + arm}, ImVec2{b.x, a.y}, ImVec2{b.x - arm, a.y}},
            {ImVec2{b.x, b.y - arm}, b, ImVec2{b.x - arm, b.y}},
            {ImVec2{a.x, b.y - arm}, ImVec2{a.x, b.y}, ImVec2{a.x + arm, b.y}},
        }};
        for (const auto& arms : brackets) list.AddPolyline(arms.data(), 3, bracket, 0, t);
    }

    void control(const Node& node, float opacity) {
        const RenderStyle& s = menuStyle();
        const Float4 acc = accent();
        const bool active = isActive(node);
        const bool focused = isFocused(node);
        ImVec2 a = at(node.frame);
        ImVec2 b = end(node.frame);
        float pressScale = 1;
        if (isPressed(node)) pressScale = node.kind == NodeKind::option ? 0.96f : 0.97f;
        if (pressScale != 1) {
            const ImVec2 c{(a.x + b.x) / 2, (a.y + b.y) / 2};
            a = {c.x + (a.x - c.x) * pressScale, c.y + (a.y - c.y) * pressScale};
            b = {c.x + (b.x - c.x) * pressScale, c.y + (b.y - c.y) * pressScale};
        }
        // Lit eases in and out; colours switch halfway.
        const float t = menus.lit(node.id);
        auto mix = [t](float idle, float lit) { return idle + (lit - idle) * t; };
        switch (node.kind) {
        case NodeKind::button: {
            if (node.prominent) {
                glowRect(a, b, acc, 0.45f * opacity, mix(4, 8));
                list.AddRectFilled(a, b, color(acc, mix(0.38f, 0.55f) * opacity));
            } else if (t > 0) {
                glowRect(a, b, acc, 0.45f * t * opacity, 8);
                list.AddRectFilled(a, b, color(acc, 0.18f * t * opacity));
            }
            list.AddRect(a, b, color(node.prominent || active ? s.hud : s.obstacleLine, opacity), 0,
                         0, mix(1.5f, 2.0f) * scale());
            break;
        }
        case NodeKind::option: {
            const float fill = node.selected ? mix(0.42f, 0.55f) : mix(0.0f, 0.15f);
            if (fill > 0) list.AddRectFilled(a, b, color(acc, fill * opacity));
            if (node.selected || active) {
                list.AddRect(a, b, color(s.hud, opacity), 0, 0,
                             (node.selected ? 1.8f : 1.2f) * scale());
            } else {
                list.AddRect(a, b, color(s.obstacleLine, 0.8f * opacity), 0, 0, 1.2f * scale());
            }
            break;
        }
        case NodeKind::switchRow: {
            if (t > 0) list.AddRectFilled(a, b, color(acc, 0.12f * t * opacity));
            if (focused) list.AddRect(a, b, color(s.hud, opacity), 0, 0, 1.5f * scale());
            // The switch graphic at the row's right end.
            const float right = node.frame.maxX() - node.padding.right;
            const float mid = node.frame.y + node.frame.height / 2;
            const Rect g{right - 40, mid - 9, 40, 18};
            const Float4 c = node.isOn ? s.hud : s.hudDim;
            list.AddRect(at(g), end(g), color(c, opacity), 0, 0, 1.5f * scale());
            const Rect knob{node.isOn ? g.maxX() - 4 - 14 : g.x + 4, g.y + 4, 14, 10};
            if (node.isOn) glowRect(at(knob), end(knob), s.hud, 0.7f * opacity, 4);
            list.AddRectFilled(at(knob), end(knob), color(c, opacity));
            break;
        }
        case NodeKind::textField: {
            list.AddRectFilled(a, b, color(acc, 0.08f * opacity));
            list.AddRect(a, b, color(s.obstacleLine, opacity), 0, 0, 1.5f * scale());
            // Within its padding across; a multi-line field's text down to its text's box too,
            // where it scrolls, as a text view's window cuts what it scrolled off, on whole
            // pixels as its rows stand.
            Rect clip{node.frame.x + node.padding.left, node.frame.y,
                      node.frame.width - node.padding.horizontal(), node.frame.height};
            if (node.multiline) {
                clip.y += node.padding.top;
                clip.height -= node.padding.vertical();
                const auto whole = [](ImVec2 p) {
                    return ImVec2(std::round(p.x), std::round(p.y));
                };
                list.PushClipRect(whole(at(clip)), whole(end(clip)), true);
            } else {
                list.PushClipRect(at(clip), end(clip), true);
            }
            textField(node, opacity, focused);
            list.PopClipRect();
            break;
        }
        default:
            break;
        }
    }

    // A field's text, row by row from its first shown one, moved left by its scroll; the
    // selection behind it, the composition underlined, and the caret, all tinted `hud`.
    void textField(const Node& node, float opacity, bool focused) {
        const RenderStyle& s = menuStyle();
        const float x = node.frame.x + node.padding.left;
        const float y = node.frame.y + node.padding.top;
        const auto look = menus.fields().look(node.id);
        if (!look || look->text.empty()) {
            systemText(node.placeholder, fieldFontSize, 0, FontFace::mono, at(x, y),
                       color(s.hudDim, opacity));
            if (focused) {
                list.AddLine(at(x + 1, y), at(x + 1, y + fieldFontSize * 1.2f),
                             color(s.hud, opacity), 1.5f * scale());
            }
            return;
        }
        const FieldPlacement& p = *look->placement;
        // The rows where they stand, scrolled; those out of the text's box are not drawn.
        const float top = y - look->scrollY;
        const float bottom = y + node.frame.height - node.padding.vertical();
        const auto shows = [&](std::size_t row) {
            const FieldRowPlace& place = p.rowPlaces[row];
            return top + place.top + place.height() > y && top + place.top < bottom;
        };
        const float left = x - look->scrollX;
        const FieldSelection selection = look->selection;
        if (focused && !selection.empty()) {
            for (const FieldPlacement::Box& box :
                 p.selectionBoxes(selection.start(), selection.end())) {
                if (!shows(box.row)) continue;
                const FieldRowPlace& place = p.rowPlaces[box.row];
                list.AddRectFilled(at(left + box.x, top + place.top),
                                   at(left + box.x + box.width, top + place.top + place.height()),
                                   color(s.hud, 0.32f * opacity));
            }
        }
        // Row by row from its leftmost run, set as the placement set it, on the row's baseline,
        // so the text stands where the caret and the selection say it does.
        for (const FieldRun& run : p.runs) {
            if (!shows(run.row)) continue;
            if (&run != &p.runs.front() && (&run - 1)->row == run.row) continue;
            const FieldRow& row = p.rows[run.row];
            const FieldRowPlace& place = p.rowPlaces[run.row];
            systemText(std::string_view(look->text).substr(row.start, row.shownEnd - row.start),
                       fieldFontSize, 0, FontFace::mono, at(left + run.x, top + place.top),
                       color(s.hud, opacity),
                       row.rightToLeft ? LineDirection::rightToLeft : LineDirection::leftToRight,
                       row.hyphen, std::round(at(0, top).y) + place.baseline() * scale());
        }
        if (look->compositionEnd > look->compositionStart) {
            for (const FieldGlyph& g : p.glyphs) {
                if (!shows(g.row)) continue;
                if (g.start < look->compositionStart || g.end > look->compositionEnd) continue;
                const float under = top + p.rowPlaces[g.row].baseline() + fieldFontSize * 0.22f;
                list.AddLine(at(left + g.x, under), at(left + g.x + g.width, under),
                             color(s.hud, opacity), 1.2f * scale());
            }
        }
        if (focused) {
            const std::size_t row = p.rowOf(selection.caret);
            if (shows(row)) {
                const FieldPlacement::ShownCarets carets = p.shownCarets(selection.caret);
                const float strong = carets.strong;
                // As tall as the character's box it stands at, as the desktop draws it.
                const std::pair<float, float> span = p.caretSpan(selection.caret);
                const float from = top + span.first;
                const float caretHeight = span.second;
                const ImU32 c = color(s.hud, opacity);
                const auto caret = [&](float cx) {
                    list.AddLine(at(cx, from), at(cx, from + caretHeight), c, 1.5f * scale());
                };
                caret(left + strong + 1);
                if (carets.weak) {
                    // Where two runs meet, a desktop shows both places text may go: the caret
                    // of the row's own direction and the other, each with a flag at its foot
                    // pointing the way its text runs.
                    const float weak = *carets.weak;
                    caret(left + weak + 1);
                    const float foot = from + caretHeight - 1;
                    const float way = p.rows[row].rightToLeft ? -3.0f : 3.0f;
                    list.AddLine(at(left + strong + 1, foot), at(left + strong + 1 + way, foot), c,
                                 1.5f * scale());
                    list.AddLine(at(left + weak + 1, foot), at(left + weak + 1 - way, foot), c,
                                 1.5f * scale());
                }
            }
        }
    }

    // From 45 % up to full and back, 1.4 seconds each way, from the node's appearance.
    float pulse(const Node& n) const {
        if (!n.pulsing) return 1;
        const auto& appeared = menus.state().appeared;
        const auto found = appeared.find(n.id);
        const double since = found == appeared.end() ? 0 : now - found->second;
        const double phase = std::fmod(std::max(since, 0.0), 2.8) / 1.4;
        const float t = phase < 1 ? static_cast<float>(phase) : static_cast<float>(2 - phase);
        return 0.45f + 0.55f * easeInOut(t);
    }

    // The node's own drawing, without its children, at its final opacity.
    void own(const Node& n, float o) {
        switch (n.kind) {
        case NodeKind::panel:
            panel(n, o);
            break;
        case NodeKind::strokeText:
            strokeText(n, o * pulse(n), n.frame);
            break;
        case NodeKind::label:
        case NodeKind::note: {
            const TextRows rows = textRows(n, FontTextMeasure(fonts));
            for (const TextRows::Row& row : rows.rows) {
                systemText(row.text, rows.size, rows.tracking, textFace(n), at(row.x, row.y),
                           color(n.color, o * pulse(n)), LineDirection::leftToRight, row.hyphen);
            }
            break;
        }
        case NodeKind::rule:
        case NodeKind::square:
            list.AddRectFilled(at(n.frame), end(n.frame), color(n.color, o));
            break;
        default:
            if (n.isControl()) control(n, o);
            break;
        }
    }

    // Whether the node's own drawing changes from frame to frame by itself now.
    bool animates(const Node& n) const {
        if (n.pulsing) return true;
        if (n.kind == NodeKind::panel) {
            const auto found = menus.state().appeared.find(n.id);
            return found != menus.state().appeared.end() && now - found->second < 0.3;
        }
        return n.isControl() && menus.isEasing(n.id);
    }
};

// Whole pixels, [x0, x1) by [y0, y1), rows counted from the top.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    PixelBox meet(const PixelBox& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // The clip rectangle whose scissor box is exactly these pixels.
    ImVec4 clip() const {
        return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                static_cast<float>(y1)};
    }
    // What of `box` lies outside `hole`, as up to four boxes that share no pixel.
    static void outside(const PixelBox& box, const PixelBox& hole, std::vector<PixelBox>& out) {
        const PixelBox in = box.meet(hole);
        if (in.empty()) {
            out.push_back(box);
            return;
        }
        for (const PixelBox& part :
             {PixelBox{box.x0, box.y0, box.x1, in.y0}, PixelBox{box.x0, in.y1, box.x1, box.y1},
              PixelBox{box.x0, in.y0, in.x0, in.y1}, PixelBox{in.x1, in.y0, box.x1, in.y1}}) {
            if (!part.empty()) out.push_back(part);
        }
    }
};

// The pixels a command's clip rectangle lets through in a framebuffer `height` pixels tall, as
// Dear ImGui's OpenGL renderer sets its scissor box: each value cut to a whole number, its rows
// counted from the bottom.
PixelBox scissored(const ImVec4& clip, int height) {
    if (clip.z <= clip.x || clip.w <= clip.y) return {};
    const int x = static_cast<int>(clip.x);
    const int width = static_cast<int>(clip.z - clip.x);
    const int bottom = static_cast<int>(static_cast<float>(height) - clip.w);
    const int rows = static_cast<int>(clip.w - clip.y);
    return {x, height - bottom - rows, x + width, height - bottom};
}

// Sends each part of the menus to the still or the moving list, and what covers the whole
// window before any other part to the list beneath. Everything goes to the still list when
// there is no scratch list to measure with (one list, drawn in order).
struct Split {
    ImDrawList& still;
    ImDrawList& moving;
    ImDrawList* scratch;
    ImDrawList* beneath;
    // The window, in pixels.
    ImVec2 window;
    // The pixels the moving parts drawn so far can touch, in boxes that share none.
    std::vector<PixelBox> moved;
    // No part but washes of the whole window drawn yet.
    bool leading = true;

    // The pixels that the vertices from `from` on can touch, or none for no vertex.
    static std::optional<ImVec4> bounds(const ImDrawList& list, int from) {
        if (from >= list.VtxBuffer.Size) return std::nullopt;
        ImVec4 box{1e30f, 1e30f, -1e30f, -1e30f};
        for (int i = from; i < list.VtxBuffer.Size; ++i) {
            const ImVec2 p = list.VtxBuffer[i].pos;
            box = {std::min(box.x, p.x), std::min(box.y, p.y), std::max(box.z, p.x),
                   std::max(box.w, p.y)};
        }
        // A pixel is drawn when its centre is covered: a pixel of margin is plenty.
        return ImVec4{box.x - 1, box.y - 1, box.z + 1, box.w + 1};
    }

    bool coversWindow(const ImVec4& box) const {
        return box.x <= 0 && box.y <= 0 && box.z >= window.x && box.w >= window.y;
    }

    bool overlapsMoving(const ImVec4& box) const {
        return std::any_of(moved.begin(), moved.end(), [&](const PixelBox& m) {
            return box.x < static_cast<float>(m.x1) && static_cast<float>(m.x0) < box.z &&
                   box.y < static_cast<float>(m.y1) && static_cast<float>(m.y0) < box.w;
        });
    }

    // What of `box` the moving parts drawn so far cannot touch, in boxes that share no pixel.
    std::vector<PixelBox> apartFromMoving(const PixelBox& box) const {
        std::vector<PixelBox> apart{box};
        std::vector<PixelBox> cut;
        for (const PixelBox& m : moved) {
            cut.clear();
            for (const PixelBox& a : apart) PixelBox::outside(a, m, cut);
            apart.swap(cut);
        }
        return apart;
    }

    // The whole pixels of the window around `box`.
    PixelBox pixelsAround(const ImVec4& box) const {
        const PixelBox whole{
            static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)),
            static_cast<int>(std::ceil(box.z)), static_cast<int>(std::ceil(box.w))};
        return whole.meet({0, 0, static_cast<int>(window.x), static_cast<int>(window.y)});
    }

    // Adds the pixels around `box` to those the moving parts can touch.
    void move(const ImVec4& box) {
        const PixelBox pixels = pixelsAround(box);
        if (pixels.empty()) return;
        for (const PixelBox& added : apartFromMoving(pixels)) moved.push_back(added);
    }

    // The commands that draw `list`'s elements from `first` on, each drawn once for every box
    // of `pieces(pixels)`, where `pixels` are those its clip lets through, and only there. Later
    // drawing starts a command of its own with the list's clip.
    template <typename Pieces>
    void clipFrom(ImDrawList& list, unsigned int first, Pieces&& pieces) {
        const int height = static_cast<int>(window.y);
        ImVector<ImDrawCmd> commands;
        std::vector<PixelBox> boxes;
        for (const ImDrawCmd& command : list.CmdBuffer) {
            const unsigned int end = command.IdxOffset + command.ElemCount;
            if (end <= first || command.ElemCount == 0 || command.UserCallback != nullptr) {
                commands.push_back(command);
                continue;
            }
            ImDrawCmd part = command;
            if (command.IdxOffset < first) {
                ImDrawCmd before = command;
                before.ElemCount = first - command.IdxOffset;
                commands.push_back(before);
                part.IdxOffset = first;
                part.ElemCount = end - first;
            }
            boxes.clear();
            pieces(scissored(command.ClipRect, height), boxes);
            for (const PixelBox& box : boxes) {
                if (box.empty()) continue;
                part.ClipRect = box.clip();
                commands.push_back(part);
            }
        }
        list.CmdBuffer.swap(commands);
        list.AddDrawCmd();
    }

    // Draws a part with `draw(list)`. A still part is drawn before every moving one, which is
    // the same picture as drawing in order only where it overlaps none drawn before it; where
    // it does, it is drawn after them, over the pixels they can touch and no others.
    template <typename Draw>
    void place(bool animates, Draw&& draw) {
        if (scratch == nullptr) {
            draw(still);
            return;
        }
        // A still wash of the whole window before any other part stands beneath all of them.
        if (leading && !animates && beneath != nullptr) {
            const int from = scratch->VtxBuffer.Size;
            draw(*scratch);
            const std::optional<ImVec4> box = bounds(*scratch, from);
            if (box && coversWindow(*box)) {
                draw(*beneath);
                return;
            }
        }
        leading = false;
        // A still part before any moving one overlaps none: nothing to measure.
        if (!animates && moved.empty()) {
            draw(still);
            return;
        }
        if (!animates) {
            const int from = scratch->VtxBuffer.Size;
            draw(*scratch);
            const std::optional<ImVec4> box = bounds(*scratch, from);
            if (!box || !overlapsMoving(*box)) {
                draw(still);
                return;
            }
            // Within what moves (a panel's texts while it draws in), it is drawn whole with it.
            if (apartFromMoving(pixelsAround(*box)).empty()) {
                draw(moving);
                return;
            }
            const auto stillFrom = static_cast<unsigned int>(still.IdxBuffer.Size);
            draw(still);
            clipFrom(still, stillFrom, [&](const PixelBox& pixels, std::vector<PixelBox>& out) {
                out = apartFromMoving(pixels);
            });
            const auto movingFrom = static_cast<unsigned int>(moving.IdxBuffer.Size);
            draw(moving);
            clipFrom(moving, movingFrom, [&](const PixelBox& pixels, std::vector<PixelBox>& out) {
                for (const PixelBox& m : moved) {
                    const PixelBox in = pixels.meet(m);
                    if (!in.empty()) out.push_back(in);
                }
            });
            return;
        }
        const int from = moving.VtxBuffer.Size;
        draw(moving);
        if (const std::optional<ImVec4> box = bounds(moving, from)) move(*box);
    }
};

void drawNode(Split& split, const Painter& base, const Node& n, float opacity) {
    float o = opacity * n.opacity;
    if (n.isControl() && !n.enabled && n.kind != NodeKind::option) o *= 0.35f;
    split.place(base.animates(n), [&](ImDrawList& list) {
        Painter painter{list, base.menus, base.fonts, base.geometry, base.ppp, base.now};
        painter.own(n, o);
    });
    for (const Node& child : n.children) drawNode(split, base, child, o);
}

// Darker at the edges than in the middle: a radial ramp from 42 % black at 60 points to
// 80 % at 760, as a grid of coloured vertices.
void backdrop(ImDrawList& list, ViewSize size, float ppp) {
    constexpr int columns = 24;
    constexpr int rows = 16;
    const auto w = static_cast<float>(size.width);
    const auto h = static_cast<float>(size.height);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    list.PrimReserve(columns * rows * 6, (columns + 1) * (rows + 1));
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            const float x = w * static_cast<float>(i) / columns;
            const float y = h * static_cast<float>(j) / rows;
            const float r = std::hypot(x - w / 2, y - h / 2);
            const float t = std::clamp((r - 60) / 700, 0.0f, 1.0f);
            list.PrimWriteVtx({x * ppp, y * ppp}, uv, color({0, 0, 0, 0.42f + 0.38f * t}));
        }
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const auto a = static_cast<ImDrawIdx>(base + j * (columns + 1) + i);
            const auto b = static_cast<ImDrawIdx>(a + 1);
            const auto c = static_cast<ImDrawIdx>(a + columns + 1);
            const auto d = static_cast<ImDrawIdx>(c + 1);
            list.PrimWriteIdx(a);
            list.PrimWriteIdx(b);
            list.PrimWriteIdx(d);
            list.PrimWriteIdx(a);
            list.PrimWriteIdx(d);
            list.PrimWriteIdx(c);
        }
    }
}

void drawLayers(Split& split, const MenuController& menus, MenuFonts& fonts, ViewSize size,
                float pixelsPerPoint) {
    const ImVec2 windowEnd{static_cast<float>(size.width) * pixelsPerPoint,
                           static_cast<float>(size.height) * pixelsPerPoint};
    const auto dim = [&](float opacity) {
        split.place(false, [&](ImDrawList& list) {
            list.AddRectFilled({0, 0}, windowEnd, color({0, 0, 0, opacity}));
        });
    };
    const auto draw = [&](const MenuController::Layer& layer) {
        const Painter base{split.still, menus, fonts, layer.geometry, pixelsPerPoint, menus.now()};
        if (layer.top <= 0) {
            drawNode(split, base, layer.root, 1);
            return;
        }
        // Cut off where its window starts: it never shows over what stands above it.
        std::array<ImDrawList*, 3> lists{&split.still, &split.moving, split.scratch};
        for (ImDrawList* list : lists) {
            if (list != nullptr)
                list->PushClipRect({0, layer.top * pixelsPerPoint}, windowEnd, true);
        }
        drawNode(split, base, layer.root, 1);
        for (ImDrawList* list : lists) {
            if (list != nullptr) list->PopClipRect();
        }
    };
    // Under everything the menus lay over the match: the arena dimmed so that it does not run
    // through the hint's texts.
    if (const MenuController::Layer* hint = menus.hintLayer()) {
        dim(TakeControlHint::dimming);
        draw(*hint);
    }
    for (const auto& layer : menus.layers()) {
        if (layer.name == MenuController::joinRequestsLayer) {
            // Over the arena: no backdrop.
        } else if (layer.modal) {
            dim(0.55f);
        } else {
            split.place(false, [&](ImDrawList& list) { backdrop(list, size, pixelsPerPoint); });
        }
        draw(layer);
    }
}

}  // namespace

void drawMenus(ImDrawList& list, const MenuController& menus, MenuFonts& fonts, ViewSize size,
               float pixelsPerPoint) {
    Split split{list, list, nullptr, nullptr, {}, {}};
    drawLayers(split, menus, fonts, size, pixelsPerPoint);
}

void drawMenus(ImDrawList& beneath, ImDrawList& still, ImDrawList& moving, ImDrawList& scratch,
               const MenuController& menus, MenuFonts& fonts, ViewSize size, float pixelsPerPoint) {
    const ImVec2 window{static_cast<float>(size.width) * pixelsPerPoint,
                        static_cast<float>(size.height) * pixelsPerPoint};
    Split split{still, moving, &scratch, &beneath, window, {}};
    drawLayers(split, menus, fonts, size, pixelsPerPoint);
}

}  // namespace rf::menus
