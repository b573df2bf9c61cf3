/*
 * Builds the HUD as flat line segments at z 0 in view points, origin at the view centre with y up,
 * so half the width and height reach the edges. appendSegments walks a fixed list of parts, lets
 * appendPart draw each from the HUDState with the layout chosen for the view size, and can record
 * each part's bounds in top-left, y-down coordinates. Overlay shapes follow, with overlay fills
 * going to a separate list of triangles. Text is drawn with stroke glyphs through appendText,
 * using a cell of one sixth of the text height.
 */
#include "WireframeRenderer/HUD/HUDGeometry.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/DeterministicMath.hpp"
#include "WireframeRenderer/Math/CircleSteps.hpp"
#include "WireframeRenderer/Text/Characters.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {

const HUDGeometry::Layout HUDGeometry::large{24,    16, 14,  38, 11, 26, 3.5f, 38, 11, 64, 16,
                                             25.6f, 12, 128, 8,  10, 10, 15,   36, 64, 34};
const HUDGeometry::Layout HUDGeometry::compact{16,    12, 10, 26, 8, 18, 2.5f, 28, 9,  44, 12,
                                               19.2f, 8,  92, 6,  8, 8,  12,   26, 44, 22};

namespace {

// Half the view's smaller side must reach this for the large layout: an 800 by 400 view has
// half-height 200 and gets the compact one.
constexpr float largeLayoutMinimum = 220.0f;

void addSegment(std::vector<EdgeSegment>& out, Float2 from, Float2 to, Float4 color) {
    out.push_back({{from.x, from.y, 0.0f}, {to.x, to.y, 0.0f}, color});
}

float textWidth(std::string_view text, float height) {
    // The width depends only on the grapheme count and the height, not on which characters are
    // drawn.
    return StrokeTypeface::width(text::graphemeCount(text), height);
}

void appendCentered(std::vector<EdgeSegment>& out, std::string_view text, float y, float height,
                    Float4 color) {
    // Starting the pen at minus half the width centres the text on x 0.
    HUDGeometry::appendText(out, text, {-textWidth(text, height) / 2.0f, y}, height / 6.0f, color);
}

void appendRightAligned(std::vector<EdgeSegment>& out, std::string_view text, float right, float y,
                        float height, Float4 color) {
    HUDGeometry::appendText(out, text, {right - textWidth(text, height), y}, height / 6.0f, color);
}

// A closed ring of N segments starting at angle 0.
template <int N>
void appendRing(std::vector<EdgeSegment>& out, Float2 center, float radius, Float4 color) {
    // The pen starts at angle 0 and step i reads entry i of circleSteps<N>() for i from 1 to N, so
    // the ring closes when entry N is back at angle 0.
    Float2 previous{center.x + radius, center.y};
    for (std::size_t i = 1; i <= N; ++i) {
        const dmath::SinCos a = circleSteps<N>()[i];
        const Float2 next{center.x + radius * a.cos, center.y + radius * a.sin};
        addSegment(out, previous, next, color);
        previous = next;
    }
}

void appendHullIndicator(std::vector<EdgeSegment>& out, const HUDState& hud,
                         const RenderStyle& style, const HUDGeometry::Layout& layout, float hh) {
    const float cy = hh - layout.hullIndicatorDrop;
    const float s = layout.hullIndicatorScale;
    static constexpr std::array<Float2, 5> outline{
        {{-0.6f, -0.9f}, {0.6f, -0.9f}, {0.6f, 0.6f}, {0.0f, 1.1f}, {-0.6f, 0.6f}}};
    const dmath::SinCos a = dmath::sincos(hud.hullRelativeYaw);
    std::array<Float2, 5> points{};
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Float2 p = outline[i];
        // Rotates each outline point by hullRelativeYaw, then scales: at yaw 0 the tip stays at
        // (0, cy + 1.1 s), and a positive angle turns it clockwise on screen.
        points[i] = {(p.x * a.cos + p.y * a.sin) * s, (p.y * a.cos - p.x * a.sin) * s + cy};
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        addSegment(out, points[i], points[(i + 1) % points.size()], style.hud);
    }
    // A dim ring of radius 1.6 s with a fixed tick above it out to 2 s, a constant forward mark
    // against which the outline's turn is read.
    const float r = 1.6f * s;
    appendRing<24>(out, {0.0f, cy}, r, style.hudDim);
    addSegment(out, {0.0f, cy + r}, {0.0f, cy + 2.0f * s}, style.hudDim);
}

// The scoreboard panel's width.
float scoreboardPanel(const HUDGeometry::Layout& layout, float hw) {
    // Room from the left margin to the centre, less reserve and gap, clamped between 0 and
    // scoreboardMaxWidth.
    const float available = (hw - layout.margin) - layout.scoreboardReserve - layout.labelGap;
    return available < 0.0f ? 0.0f : std::min(available, layout.scoreboardMaxWidth);
}

void appendScoreboard(std::vector<EdgeSegment>& out, const HUDState& hud,
                      const HUDGeometry::Layout& layout, float hw, float hh) {
    const float top = hh - layout.margin;
    const float left = layout.margin - hw;
    const float t = layout.textHeight;
    const float panel = scoreboardPanel(layout, hw);
    float valueWidth = 0.0f;
    for (const HUDLine& line : hud.scoreLines) {
        // The widest value sets one right-aligned column ending at left + panel for every row.
        valueWidth = std::max(valueWidth, textWidth(line.value, t));
    }
    float labelRoom = panel - valueWidth;
    // The label gap is kept only when some value has width, so a board without values lets labels
    // use the whole panel.
    if (valueWidth > 0.0f) {
        labelRoom -= layout.labelGap;
    }
    labelRoom = std::max(labelRoom, 0.0f);
    for (std::size_t i = 0; i < hud.scoreLines.size(); ++i) {
        const HUDLine& line = hud.scoreLines[i];
        // The first row sits one text height below the top margin, each next one t + lineSpacing
        // lower.
        const float y = top - t - static_cast<float>(i) * (t + layout.lineSpacing);
        const StrokeTypeface::Fitted label = StrokeTypeface::fitted(line.text, t, labelRoom);
        const float cell = t / 6.0f;
        // The shortened label and its full stops are one text: the pen runs on.
        const float after = HUDGeometry::appendText(out, label.prefix, {left, y}, cell, line.color);
        // substr takes at most three dots: fullStops 2 gives "..".
        HUDGeometry::appendText(out, std::string_view("...").substr(0, label.fullStops), {after, y},
                                cell, line.color);
        appendRightAligned(out, line.value, left + panel, y, t, line.color);
    }
}

}  // namespace

const HUDGeometry::Layout& HUDGeometry::layout(ViewSize viewSize) {
    const float hw = static_cast<float>(viewSize.width) / 2.0f;
    const float hh = static_cast<float>(viewSize.height) / 2.0f;
    return std::min(hw, hh) >= largeLayoutMinimum ? large : compact;
}

float HUDGeometry::appendText(std::vector<EdgeSegment>& out, std::string_view text, Float2 pen,
                              float cell, Float4 color) {
    // layOut calls back once per stroke with the glyph's pen x and the stroke ends in cell units,
    // scaled here by cell and placed at pen.y; its result, the pen x after the text, lets a caller
    // continue the line.
    return StrokeTypeface::layOut(text, pen.x, cell, [&](float x, Float2 p, Float2 q) {
        addSegment(out, {x + p.x * cell, pen.y + p.y * cell}, {x + q.x * cell, pen.y + q.y * cell},
                   color);
    });
}

void HUDGeometry::appendReticle(std::vector<EdgeSegment>& out, const HUDState& hud,
                                const RenderStyle& style, bool isCompact) {
    // The layout comes from the flag, not the view size; appendPart passes true exactly when
    // layout() chose compact.
    const Layout& l = isCompact ? compact : large;
    const float g = l.reticleGap;
    const float arm = l.reticleArm;
    addSegment(out, {g, 0}, {arm, 0}, style.hud);
    addSegment(out, {-g, 0}, {-arm, 0}, style.hud);
    addSegment(out, {0, g}, {0, arm}, style.hud);
    addSegment(out, {0, -g}, {0, -arm}, style.hud);

    if (hud.hitMarker > 0.0f) {
        // With k capped at 1, k 0 gives 0.3 of the normal colour and k 1 the alert colour; at k
        // 0.5 each channel is 0.15 normal plus 0.5 alert. Alpha is always 1.
        const float k = std::min(hud.hitMarker, 1.0f);
        const auto mix = [k](float normal, float alert) {
            return normal * (1.0f - k) * 0.3f + alert * k;
        };
        const Float4 color{mix(style.hud.x, style.hudAlert.x), mix(style.hud.y, style.hudAlert.y),
                           mix(style.hud.z, style.hudAlert.z), 1.0f};
        const float i = 0.55f * g;
        // The diagonal ticks start 0.55 g from the centre on each axis and reach hitMarkerOffset
        // further out.
        const float o = l.hitMarkerOffset + i;
        addSegment(out, {i, i}, {o, o}, color);
        addSegment(out, {-i, i}, {-o, o}, color);
        addSegment(out, {i, -i}, {o, -o}, color);
        addSegment(out, {-i, -i}, {-o, -o}, color);
    }

    const float barY = -(arm + 12.0f);
    const float w = l.reloadHalfWidth;
    // The dim bar is always drawn, and the bright part goes over it.
    addSegment(out, {-w, barY}, {w, barY}, style.hudDim);
    if (hud.reloadProgress > 1.0f) {
        addSegment(out, {-w, barY}, {w, barY}, style.hud);
    } else if (hud.reloadProgress > 0.0f) {
        // The bar fills from the centre: half-width 64 at progress 0.25 gives a bright part from
        // -16 to 16; half a point or less is not drawn.
        const float filled = w * hud.reloadProgress;
        if (filled > 0.5f) {
            addSegment(out, {-filled, barY}, {filled, barY}, style.hud);
        }
    }

    const float pipY = barY - g;
    const float p = l.pipHalfLength;
    // Pips are g apart and centred: with maxHealth 3, middle is 1 and they stand at -g, 0 and g; a
    // maxHealth of 0 or less draws none.
    const float middle = static_cast<float>(hud.maxHealth - 1) / 2.0f;
    for (std::int64_t i = 0; i < hud.maxHealth; ++i) {
        const float x = g * (static_cast<float>(i) - middle);
        addSegment(out, {x, pipY - p}, {x, pipY + p},
                   i < hud.health ? style.hudGood : style.hudDim);
    }

    if (hud.footnote) {
        appendCentered(out, *hud.footnote, barY - l.footnoteDrop, l.footnoteHeight, style.hudGood);
    }
}

namespace {

// This order sets both the order of the segments and the order of the area records.
constexpr std::array<HUDGeometry::Part, 7> partsInDrawingOrder{
    HUDGeometry::Part::reticle,    HUDGeometry::Part::hullIndicator,
    HUDGeometry::Part::scoreboard, HUDGeometry::Part::performanceLines,
    HUDGeometry::Part::timer,      HUDGeometry::Part::headline,
    HUDGeometry::Part::subline,
};

// One part of the display, where `hud` shows it.
void appendPart(std::vector<EdgeSegment>& out, HUDGeometry::Part part, const HUDState& hud,
                const RenderStyle& style, ViewSize viewSize) {
    const float hw = static_cast<float>(viewSize.width) / 2.0f;
    const float hh = static_cast<float>(viewSize.height) / 2.0f;
    const HUDGeometry::Layout& l = HUDGeometry::layout(viewSize);
    const float top = hh - l.margin;
    const float t = l.textHeight;
    switch (part) {
    case HUDGeometry::Part::reticle:
        if (hud.showReticle)
            HUDGeometry::appendReticle(out, hud, style, &l == &HUDGeometry::compact);
        break;
    case HUDGeometry::Part::hullIndicator:
        if (hud.showHullIndicator) appendHullIndicator(out, hud, style, l, hh);
        break;
    case HUDGeometry::Part::scoreboard:
        // The scoreboard has no show flag; with no score lines it adds nothing.
        appendScoreboard(out, hud, l, hw, hh);
        break;
    case HUDGeometry::Part::performanceLines: {
        // Starts below the last scoreboard row by the same row formula plus performanceGap; each
        // further line is performanceStep lower.
        float y = top - t - static_cast<float>(hud.scoreLines.size()) * (t + l.lineSpacing) -
                  l.performanceGap;
        for (const std::string& line : hud.performanceLines) {
            HUDGeometry::appendText(out, line, {l.margin - hw, y}, l.performanceHeight / 6.0f,
                                    style.hudDim);
            y -= l.performanceStep;
        }
        break;
    }
    case HUDGeometry::Part::timer:
        if (!hud.timerText.empty()) {
            // The timer is 1.25 text heights tall, its top on the top margin and its right end on
            // the right margin.
            const float height = 1.25f * t;
            appendRightAligned(out, hud.timerText, hw - l.margin, top - height, height, style.hud);
        }
        break;
    case HUDGeometry::Part::headline:
        if (hud.headline)
            appendCentered(out, *hud.headline, l.headlineY, l.headlineHeight, style.hud);
        break;
    case HUDGeometry::Part::subline:
        if (hud.subline) appendCentered(out, *hud.subline, l.sublineY, t, style.hudDim);
        break;
    }
}

// The bounds of `drawn`, in view points from the top-left corner, y down.
HUDGeometry::Area boundsOf(std::span<const EdgeSegment> drawn, ViewSize viewSize) {
    const float hw = static_cast<float>(viewSize.width) / 2.0f;
    const float hh = static_cast<float>(viewSize.height) / 2.0f;
    // front() needs at least one segment; appendSegments calls this only when the part added some.
    const Float3 first = drawn.front().start;
    // View x is hw + x and view y is hh - y: in an 800 by 600 view, (0, 0) maps to (400, 300) and
    // (0, 300) to (400, 0).
    HUDGeometry::Area area{hw + first.x, hh - first.y, hw + first.x, hh - first.y};
    for (const EdgeSegment& segment : drawn) {
        for (const Float3& p : {segment.start, segment.end}) {
            area.left = std::min(area.left, hw + p.x);
            area.right = std::max(area.right, hw + p.x);
            area.top = std::min(area.top, hh - p.y);
            area.bottom = std::max(area.bottom, hh - p.y);
        }
    }
    return area;
}

}  // namespace

void HUDGeometry::appendSegments(std::vector<EdgeSegment>& out, const HUDState& hud,
                                 const RenderStyle& style, ViewSize viewSize,
                                 std::vector<Fill>* fills, std::vector<PartArea>* areas) {
    for (const Part part : partsInDrawingOrder) {
        // Segments from `first` on belong to this part and give the span for its area; a part that
        // adds nothing gets no record.
        const std::size_t first = out.size();
        appendPart(out, part, hud, style, viewSize);
        if (areas != nullptr && out.size() > first) {
            areas->push_back({part, boundsOf(std::span(out).subspan(first), viewSize)});
        }
    }
    // Overlay shapes come after every part and get no area records.
    for (const HUDShape& shape : hud.overlay) {
        if (const auto* line = std::get_if<HUDShape::Line>(&shape.shape)) {
            addSegment(out, line->from, line->to, line->color);
        } else if (const auto* circle = std::get_if<HUDShape::Circle>(&shape.shape)) {
            appendRing<32>(out, circle->center, circle->radius, circle->color);
        } else if (const auto* text = std::get_if<HUDShape::Text>(&shape.shape)) {
            appendText(out, text->text, text->origin, text->height / 6.0f, text->color);
        } else if (const auto* fill = std::get_if<HUDShape::Fill>(&shape.shape); fill && fills) {
            const Float3 a{fill->from.x, fill->from.y, 0.0f};
            const Float3 b{fill->to.x, fill->from.y, 0.0f};
            const Float3 c{fill->to.x, fill->to.y, 0.0f};
            const Float3 d{fill->from.x, fill->to.y, 0.0f};
            const Float4 color = fill->color;
            // The rectangle becomes triangles (a, b, c) and (a, c, d); out.size() records how many
            // edge segments precede this fill.
            fills->push_back(
                {{{{a, color}, {b, color}, {c, color}, {a, color}, {c, color}, {d, color}}},
                 out.size()});
        }
    }
}

std::vector<EdgeSegment> HUDGeometry::segments(const HUDState& hud, const RenderStyle& style,
                                               ViewSize viewSize) {
    std::vector<EdgeSegment> out;
    // Reserving up front spares regrowth for up to reservedSegments segments; the vector still
    // grows past that.
    out.reserve(reservedSegments);
    appendSegments(out, hud, style, viewSize);
    return out;
}

}  // namespace rf
