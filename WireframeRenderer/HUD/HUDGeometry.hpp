#pragma once

// The heads-up display as line segments: reticle, hit marker, reload bar, health pips,
// hull indicator, scoreboard, performance lines, timer, status texts and overlay shapes; and
// where each of its parts stands, which what is laid over the match keeps clear of.
// Display space is in view points with the origin at the view's centre, x right, y up, z 0.
// Two size classes: large when the smaller half extent of the view is at least 220 points.

#include <array>
#include <string_view>
#include <vector>

#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

struct HUDGeometry final {
    HUDGeometry() = delete;

    static constexpr std::size_t reservedSegments = 512;  // a usual frame

    // Every size-dependent measure of one size class.
    struct Layout {
        float margin;
        float textHeight;  // score lines and subline
        float reticleGap;
        float reticleArm;
        float hitMarkerOffset;
        float reloadHalfWidth;
        float pipHalfLength;
        float footnoteDrop;
        float footnoteHeight;
        float hullIndicatorDrop;
        float hullIndicatorScale;
        float scoreboardReserve;
        float labelGap;
        float scoreboardMaxWidth;
        float lineSpacing;
        float performanceGap;
        float performanceHeight;
        float performanceStep;
        float headlineHeight;
        float headlineY;
        float sublineY;
    };
    static const Layout large;
    static const Layout compact;
    static const Layout& layout(ViewSize viewSize);

    // A filled rectangle of the overlay as two triangles, and where it lies among the
    // segments: over the first `segmentsBefore` of them and under the rest.
    struct Fill {
        std::array<FaceVertex, 6> vertices;
        std::size_t segmentsBefore = 0;
        bool operator==(const Fill&) const = default;
    };

    // The parts of the display, in the order they are drawn (the overlay's shapes, which others
    // lay over it, come after them and are none of its parts).
    enum class Part {
        reticle,  // with the hit marker, reload bar, health pips and footnote
        hullIndicator,
        scoreboard,
        performanceLines,
        timer,
        headline,
        subline,
    };
    // The parts that stand about the view's centre, where the player aims and is told of their
    // own tank; the others stand along its edges.
    static constexpr bool standsAtTheCentre(Part part) {
        return part == Part::reticle || part == Part::headline || part == Part::subline;
    }

    // A rectangle in view points from the view's top-left corner, y down.
    struct Area {
        float left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Area&) const = default;
    };
    struct PartArea {
        Part part;
        Area area;
        bool operator==(const PartArea&) const = default;
    };

    // The display of one frame, in a new list with room for 512 segments. Fills are left out.
    static std::vector<EdgeSegment> segments(const HUDState& hud, const RenderStyle& style,
                                             ViewSize viewSize);
    // The same, appended to a list the caller reuses from frame to frame; the overlay's fills
    // go to `fills` when it is given, in drawing order. Where each part stands goes to `areas`
    // when it is given, in drawing order: the bounds of the segments the part has just drawn, so
    // that the drawing and what keeps clear of it cannot disagree. A part that draws nothing has
    // none.
    static void appendSegments(std::vector<EdgeSegment>& out, const HUDState& hud,
                               const RenderStyle& style, ViewSize viewSize,
                               std::vector<Fill>* fills = nullptr,
                               std::vector<PartArea>* areas = nullptr);

    // The reticle group: arms, hit marker, reload bar, health pips and footnote.
    static void appendReticle(std::vector<EdgeSegment>& out, const HUDState& hud,
                              const RenderStyle& style, bool compact);

    // A text with its lower-left corner at `pen`, glyph unit `cell` (height / 6). Characters
    // without a glyph leave a gap of one advance. Returns the pen's x after the text.
    static float appendText(std::vector<EdgeSegment>& out, std::string_view text, Float2 pen,
                            float cell, Float4 color);
};

}  // namespace rf
