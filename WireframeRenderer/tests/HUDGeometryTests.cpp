#include <algorithm>

#include "TankSimulation/Angle.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

const ViewSize largeView{1280, 800};

HUDState bare() {
    HUDState hud;
    hud.showReticle = false;
    hud.showHullIndicator = false;
    return hud;
}

// The segments of a text drawn alone at a pen position.
std::vector<EdgeSegment> textAt(std::string_view text, Float2 pen, float cell, Float4 color) {
    std::vector<EdgeSegment> out;
    HUDGeometry::appendText(out, text, pen, cell, color);
    return out;
}

TEST(HUDGeometry, SizeClass) {
    EXPECT_EQ(&HUDGeometry::compact, &HUDGeometry::layout({400, 800}));
    EXPECT_EQ(&HUDGeometry::large, &HUDGeometry::layout({440, 440}));
    EXPECT_EQ(&HUDGeometry::compact, &HUDGeometry::layout({439, 1000}));
}

TEST(HUDGeometry, DefaultStateDrawsReticleAndHullIndicator) {
    const RenderStyle style;
    const auto segments = HUDGeometry::segments(HUDState{}, style, largeView);
    EXPECT_EQ(4u + 2u + 5u + 24u + 1u, segments.size());
    EXPECT_EQ((EdgeSegment{{14, 0, 0}, {38, 0, 0}, style.hud}), segments[0]);
    EXPECT_EQ((EdgeSegment{{0, -14, 0}, {0, -38, 0}, style.hud}), segments[3]);
    EXPECT_EQ((EdgeSegment{{-26, -50, 0}, {26, -50, 0}, style.hudDim}), segments[4]);
    EXPECT_EQ((EdgeSegment{{-26, -50, 0}, {26, -50, 0}, style.hud}), segments[5]);
    EXPECT_TRUE(HUDGeometry::segments(bare(), style, largeView).empty());
}

TEST(HUDGeometry, ReloadBarFillGrowsFromTheCentre) {
    const RenderStyle style;
    struct Case {
        float progress;
        std::size_t segments;
    };
    for (const Case c : {Case{0.01f, 1}, Case{0.02f, 2}, Case{0.0f, 1}, Case{-1.0f, 1},
                         Case{0.5f, 2}, Case{1.0f, 2}, Case{3.0f, 2}}) {
        HUDState hud = bare();
        hud.reloadProgress = c.progress;
        std::vector<EdgeSegment> out;
        HUDGeometry::appendReticle(out, hud, style, false);
        const auto bar = std::vector<EdgeSegment>(out.begin() + 4, out.end());
        ASSERT_EQ(c.segments, bar.size()) << c.progress;
        if (c.segments == 2) {
            const float w = c.progress > 1 ? 26.0f : 26.0f * c.progress;
            EXPECT_EQ((EdgeSegment{{-w, -50, 0}, {w, -50, 0}, style.hud}), bar[1]);
        }
    }
}

TEST(HUDGeometry, HealthPipsAndHitMarker) {
    const RenderStyle style;
    HUDState hud = bare();
    hud.maxHealth = 3;
    hud.health = 1;
    hud.hitMarker = 5;
    std::vector<EdgeSegment> out;
    HUDGeometry::appendReticle(out, hud, style, false);
    ASSERT_EQ(4u + 4u + 2u + 3u, out.size());
    // The hit marker at full strength is pure alert colour, diagonals from 7.7 to 18.7.
    const Float4 alert{style.hudAlert.x, style.hudAlert.y, style.hudAlert.z, 1};
    EXPECT_EQ(
        (EdgeSegment{{0.55f * 14, 0.55f * 14, 0}, {11 + 0.55f * 14, 11 + 0.55f * 14, 0}, alert}),
        out[4]);
    EXPECT_EQ((EdgeSegment{{-14, -64 - 3.5f, 0}, {-14, -64 + 3.5f, 0}, style.hudGood}), out[10]);
    EXPECT_EQ((EdgeSegment{{0, -64 - 3.5f, 0}, {0, -64 + 3.5f, 0}, style.hudDim}), out[11]);
    EXPECT_EQ((EdgeSegment{{14, -64 - 3.5f, 0}, {14, -64 + 3.5f, 0}, style.hudDim}), out[12]);

    // Half strength mixes the normal colour's 30 % fading out with the alert colour.
    hud.hitMarker = 0.5f;
    hud.maxHealth = 0;
    out.clear();
    HUDGeometry::appendReticle(out, hud, style, true);
    EXPECT_BITS_EQ(style.hud.y * 0.5f * 0.3f + style.hudAlert.y * 0.5f, out[4].color.y);
    EXPECT_EQ(5.5f, out[4].start.x);  // compact gap 10
}

TEST(HUDGeometry, FootnoteIsCentredBelowTheBars) {
    const RenderStyle style;
    HUDState hud = bare();
    hud.footnote = "AB";
    std::vector<EdgeSegment> out;
    HUDGeometry::appendReticle(out, hud, style, false);
    const float width = StrokeTypeface::width(2, 11.0f);
    const auto expected = textAt("AB", {-width / 2, -50 - 38}, 11.0f / 6.0f, style.hudGood);
    EXPECT_EQ(expected, std::vector<EdgeSegment>(out.end() - expected.size(), out.end()));
}

TEST(HUDGeometry, HullIndicatorTurnsWithRelativeYaw) {
    const RenderStyle style;
    HUDState hud = bare();
    hud.showHullIndicator = true;
    hud.hullRelativeYaw = Angle::pi / 2;
    const auto segments = HUDGeometry::segments(hud, style, largeView);
    ASSERT_EQ(30u, segments.size());
    const float cy = 400 - 64;
    // The nose (0, 1.1) now points right.
    EXPECT_FLOAT3_NEAR((Float3{1.1f * 16, cy, 0}), segments[3].start, 1e-4);
    EXPECT_EQ((Float3{25.6f, cy, 0}), segments[5].start);  // the ring starts at angle 0
    EXPECT_EQ((EdgeSegment{{0, cy + 25.6f, 0}, {0, cy + 32, 0}, style.hudDim}), segments[29]);
}

TEST(HUDGeometry, ScoreboardShortensLabelsAndRightAlignsValues) {
    const RenderStyle style;
    const Float4 color{0.1f, 0.2f, 0.3f, 1};
    HUDState hud = bare();
    hud.scoreLines = {{"A VERY LONG PLAYER NAME", "10", color}, {"BO", "3", color}};
    const auto segments = HUDGeometry::segments(hud, style, largeView);
    // Large view: panel 128; values at most 2 characters wide; label room 128 - w - 12.
    const float left = 24 - 640;
    const float valueWidth = StrokeTypeface::width(2, 16.0f);
    const float room = 128 - valueWidth - 12;
    const std::string label = StrokeTypeface::fit("A VERY LONG PLAYER NAME", 16, room);
    EXPECT_EQ("A V...", label);  // six characters fit in 90.4
    std::vector<EdgeSegment> expected = textAt(label, {left, 400 - 24 - 16}, 16.0f / 6.0f, color);
    const auto value = textAt("10", {left + 128 - valueWidth, 400 - 24 - 16}, 16.0f / 6.0f, color);
    expected.insert(expected.end(), value.begin(), value.end());
    ASSERT_GE(segments.size(), expected.size());
    EXPECT_EQ(expected,
              std::vector<EdgeSegment>(segments.begin(), segments.begin() + expected.size()));
    // The second line sits one text height plus 8 lower.
    const auto second = textAt("BO", {left, 400 - 24 - 16 - 24}, 16.0f / 6.0f, color);
    EXPECT_EQ(second[0], segments[expected.size()]);
}

// What a scoreboard draws stays in the area it is said to take, which others keep clear of.
TEST(HUDGeometry, TheScoreboardDrawsWithinItsArea) {
    const RenderStyle style;
    const struct {
        const char* why;
        ViewSize view;
        std::size_t lines;
    } rows[] = {
        {"large, three lines", largeView, 3},
        {"compact, ten lines of the widest names", {300, 220}, 10},
    };
    for (const auto& row : rows) {
        HUDState hud = bare();
        for (std::size_t i = 0; i < row.lines; ++i) {
            hud.scoreLines.push_back({"WWWWWWWWWWWWWWWWWWWWWWWW", "10", {1, 1, 1, 1}});
        }
        const auto area = HUDGeometry::scoreboardArea(row.lines, row.view);
        const float hw = static_cast<float>(row.view.width) / 2;
        const float hh = static_cast<float>(row.view.height) / 2;
        float lowest = 0;
        for (const EdgeSegment& segment : HUDGeometry::segments(hud, style, row.view)) {
            for (const Float3& p : {segment.start, segment.end}) {
                const float x = p.x + hw;
                const float y = hh - p.y;
                EXPECT_GE(x, area.left - 1e-3f) << row.why;
                EXPECT_LE(x, area.right + 1e-3f) << row.why;
                EXPECT_GE(y, area.top - 1e-3f) << row.why;
                EXPECT_LE(y, area.bottom + 1e-3f) << row.why;
                lowest = std::max(lowest, y);
            }
        }
        // The last line reaches the area's bottom.
        EXPECT_NEAR(lowest, area.bottom, 1e-3f) << row.why;
    }
}

TEST(HUDGeometry, NarrowViewDrawsOnlyValuesAtTheLeftEdge) {
    const RenderStyle style;
    const Float4 color{1, 0, 0, 1};
    HUDState hud = bare();
    hud.scoreLines = {{"NAME", "7", color}};
    const ViewSize narrow{80, 600};  // half width 40: 40 - 16 - 19.2 - 8 < 0
    const auto segments = HUDGeometry::segments(hud, style, narrow);
    const float left = 16 - 40;
    const float w = StrokeTypeface::width(1, 12.0f);
    EXPECT_EQ(textAt("7", {left - w, 300 - 16 - 12}, 2.0f, color), segments);
}

TEST(HUDGeometry, TextsAndPerformanceLines) {
    const RenderStyle style;
    HUDState hud = bare();
    hud.timerText = "";
    hud.headline = std::nullopt;
    EXPECT_TRUE(HUDGeometry::segments(hud, style, largeView).empty());
    hud.headline = "";
    EXPECT_TRUE(HUDGeometry::segments(hud, style, largeView).empty());

    hud.headline = "GO";
    hud.subline = "WAIT";
    hud.timerText = "1:05";
    hud.performanceLines = {"FPS 60"};
    hud.scoreLines = {{"X", "1", style.hud}};
    const auto segments = HUDGeometry::segments(hud, style, largeView);
    const auto has = [&](const std::vector<EdgeSegment>& part) {
        return std::search(segments.begin(), segments.end(), part.begin(), part.end()) !=
               segments.end();
    };
    EXPECT_TRUE(has(textAt("GO", {-StrokeTypeface::width(2, 36.0f) / 2, 64}, 6.0f, style.hud)));
    EXPECT_TRUE(
        has(textAt("WAIT", {-StrokeTypeface::width(4, 16.0f) / 2, 34}, 16.0f / 6, style.hudDim)));
    EXPECT_TRUE(has(
        textAt("1:05", {616 - StrokeTypeface::width(4, 20.0f), 376 - 20}, 20.0f / 6, style.hud)));
    EXPECT_TRUE(has(textAt("FPS 60", {-616, 376 - 16 - 24 - 10}, 10.0f / 6, style.hudDim)));
}

TEST(HUDGeometry, OverlayShapes) {
    const RenderStyle style;
    const Float4 c{0, 1, 0, 1};
    HUDState hud = bare();
    hud.overlay = {HUDShape::line({1, 2}, {3, 4}, c), HUDShape::circle({10, 10}, 5, c),
                   HUDShape::text("a_b", {-20, -30}, 12, c)};
    const auto segments = HUDGeometry::segments(hud, style, largeView);
    EXPECT_EQ((EdgeSegment{{1, 2, 0}, {3, 4, 0}, c}), segments[0]);
    EXPECT_EQ((Float3{15, 10, 0}), segments[1].start);
    EXPECT_FLOAT3_NEAR((Float3{15, 10, 0}), segments[32].end, 1e-5);  // the ring closes
    // Lower case draws as capitals; the underscore leaves a gap of one advance.
    auto expected = textAt("A", {-20, -30}, 2, c);
    const auto b = textAt("B", {-20 + 2 * 5.6f * 2, -30}, 2, c);
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(expected, std::vector<EdgeSegment>(segments.begin() + 33, segments.end()));
}

TEST(HUDGeometry, FillsAreTwoTrianglesPlacedAmongTheSegments) {
    const RenderStyle style;
    const Float4 c{0, 1, 0, 1};
    const Float4 shade{0, 0, 0, 0.3f};
    HUDState hud = bare();
    hud.overlay = {HUDShape::line({1, 2}, {3, 4}, c), HUDShape::fill({-5, -4}, {5, 4}, shade),
                   HUDShape::line({5, 6}, {7, 8}, c)};
    std::vector<EdgeSegment> segments;
    std::vector<HUDGeometry::Fill> fills;
    HUDGeometry::appendSegments(segments, hud, style, largeView, &fills);
    ASSERT_EQ(segments.size(), 2u);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].segmentsBefore, 1u);
    const std::array<Float2, 6> corners{{{-5, -4}, {5, -4}, {5, 4}, {-5, -4}, {5, 4}, {-5, 4}}};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_EQ(fills[0].vertices[i], (FaceVertex{{corners[i].x, corners[i].y, 0}, shade})) << i;
    }
    // Without a list to take them, fills are left out and the segments stay the same.
    EXPECT_EQ(HUDGeometry::segments(hud, style, largeView), segments);
}

}  // namespace
}  // namespace rf
