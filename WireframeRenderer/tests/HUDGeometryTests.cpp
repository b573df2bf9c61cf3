/*
 * Checks HUDGeometry, which turns a HUDState into flat line segments in view points, with the
 * origin at the view's centre and y up. The view's size picks a large or a compact set of sizes.
 * The parts come out in a fixed order: the reticle with its reload bar, hit marker, health pips
 * and footnote, the hull indicator, the scoreboard, the performance lines, the timer, the headline
 * and subline, and then overlay shapes. Text is drawn with StrokeTypeface at a cell size of one
 * sixth of the text height. appendSegments can also hand back filled triangles and each part's
 * area, in top-left points with y down; asking for them leaves the segments unchanged.
 */
#include <algorithm>
#include <functional>

#include "TankSimulation/Angle.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

// This view is big enough for the large layout. Its centre is at (640, 400) from the top-left, so
// the top edge is y = 400 and the left edge is x = -640.
const ViewSize largeView{1280, 800};

// The reticle and hull indicator are on by default; turning them off means a test sees only the
// parts it turns on.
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
    // A view 440 points on each side gets the large layout; one 400 or 439 wide is compact however
    // tall it is.
    EXPECT_EQ(&HUDGeometry::compact, &HUDGeometry::layout({400, 800}));
    EXPECT_EQ(&HUDGeometry::large, &HUDGeometry::layout({440, 440}));
    EXPECT_EQ(&HUDGeometry::compact, &HUDGeometry::layout({439, 1000}));
}

TEST(HUDGeometry, DefaultStateDrawsReticleAndHullIndicator) {
    const RenderStyle style;
    const auto segments = HUDGeometry::segments(HUDState{}, style, largeView);
    // The reticle has 4 arms and 2 bar segments, and the hull indicator has 5 segments, a
    // 24-segment ring and 1 tick. With maxHealth 0 there are no pips.
    EXPECT_EQ(4u + 2u + 5u + 24u + 1u, segments.size());
    EXPECT_EQ((EdgeSegment{{14, 0, 0}, {38, 0, 0}, style.hud}), segments[0]);
    EXPECT_EQ((EdgeSegment{{0, -14, 0}, {0, -38, 0}, style.hud}), segments[3]);
    // The bar's dim background spans the full half-width of 26, 50 below the centre. The default
    // reload progress of 1 draws the fill over all of it.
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
    // Progress of 0.01, 0 or -1 draws only the background, and anything above 1 draws the full
    // width.
    for (const Case c : {Case{0.01f, 1}, Case{0.02f, 2}, Case{0.0f, 1}, Case{-1.0f, 1},
                         Case{0.5f, 2}, Case{1.0f, 2}, Case{3.0f, 2}}) {
        HUDState hud = bare();
        hud.reloadProgress = c.progress;
        std::vector<EdgeSegment> out;
        HUDGeometry::appendReticle(out, hud, style, false);
        // The first four segments are the reticle arms, and what follows is the bar.
        const auto bar = std::vector<EdgeSegment>(out.begin() + 4, out.end());
        ASSERT_EQ(c.segments, bar.size()) << c.progress;
        if (c.segments == 2) {
            // The fill is centred and reaches 26 × progress to each side, so 0.5 spans -13 to 13.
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
    // There are 4 arms, 4 hit-marker diagonals, 2 bar segments (the default progress is 1) and one
    // pip per point of maxHealth.
    ASSERT_EQ(4u + 4u + 2u + 3u, out.size());
    // The hit marker at full strength is pure alert colour, diagonals from 7.7 to 18.7.
    const Float4 alert{style.hudAlert.x, style.hudAlert.y, style.hudAlert.z, 1};
    EXPECT_EQ(
        (EdgeSegment{{0.55f * 14, 0.55f * 14, 0}, {11 + 0.55f * 14, 11 + 0.55f * 14, 0}, alert}),
        out[4]);
    // Pips are 14 apart, 64 below the centre and 7 tall. Pips up to the health value use the good
    // colour and the rest are dim.
    EXPECT_EQ((EdgeSegment{{-14, -64 - 3.5f, 0}, {-14, -64 + 3.5f, 0}, style.hudGood}), out[10]);
    EXPECT_EQ((EdgeSegment{{0, -64 - 3.5f, 0}, {0, -64 + 3.5f, 0}, style.hudDim}), out[11]);
    EXPECT_EQ((EdgeSegment{{14, -64 - 3.5f, 0}, {14, -64 + 3.5f, 0}, style.hudDim}), out[12]);

    // Half strength mixes the normal colour's 30 % fading out with the alert colour.
    hud.hitMarker = 0.5f;
    hud.maxHealth = 0;
    out.clear();
    // The last argument selects the compact sizes.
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
    // The footnote is 11 high, so its cell is 11/6. Its pen sits 38 below the bar at y = -50.
    const float width = StrokeTypeface::width(2, 11.0f);
    const auto expected = textAt("AB", {-width / 2, -50 - 38}, 11.0f / 6.0f, style.hudGood);
    // The footnote is compared against the tail of the output, since it comes after the arms and
    // the bar.
    EXPECT_EQ(expected, std::vector<EdgeSegment>(out.end() - expected.size(), out.end()));
}

TEST(HUDGeometry, HullIndicatorTurnsWithRelativeYaw) {
    const RenderStyle style;
    HUDState hud = bare();
    hud.showHullIndicator = true;
    hud.hullRelativeYaw = Angle::pi / 2;
    const auto segments = HUDGeometry::segments(hud, style, largeView);
    ASSERT_EQ(30u, segments.size());
    // In the large layout the indicator's centre is 64 below the top edge at y = 400.
    const float cy = 400 - 64;
    // The nose (0, 1.1) now points right.
    EXPECT_FLOAT3_NEAR((Float3{1.1f * 16, cy, 0}), segments[3].start, 1e-4);
    EXPECT_EQ((Float3{25.6f, cy, 0}), segments[5].start);  // the ring starts at angle 0
    // The tick stays straight above the ring, from its radius of 25.6 out to 32, even though the
    // hull has turned.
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
    // Value widths are measured for the widest value, "10", which is two characters.
    const float valueWidth = StrokeTypeface::width(2, 16.0f);
    const float room = 128 - valueWidth - 12;
    const std::string label = StrokeTypeface::fit("A VERY LONG PLAYER NAME", 16, room);
    EXPECT_EQ("A V...", label);  // six characters fit in 90.4
    // The first line's pen is 24 below the top edge plus one text height of 16.
    std::vector<EdgeSegment> expected = textAt(label, {left, 400 - 24 - 16}, 16.0f / 6.0f, color);
    // The value is right-aligned to the panel's right edge at left + 128.
    const auto value = textAt("10", {left + 128 - valueWidth, 400 - 24 - 16}, 16.0f / 6.0f, color);
    expected.insert(expected.end(), value.begin(), value.end());
    ASSERT_GE(segments.size(), expected.size());
    EXPECT_EQ(expected,
              std::vector<EdgeSegment>(segments.begin(), segments.begin() + expected.size()));
    // The second line sits one text height plus 8 lower.
    const auto second = textAt("BO", {left, 400 - 24 - 16 - 24}, 16.0f / 6.0f, color);
    EXPECT_EQ(second[0], segments[expected.size()]);
}

// Each part of the display says where it stands (the bounds of what it draws, in view points
// from the top-left corner, y down), so that what is laid over the match can keep clear of it;
// together the parts hold everything the display draws.
TEST(HUDGeometry, EachPartStandsWhereItDraws) {
    using Part = HUDGeometry::Part;
    const RenderStyle style;
    // Makes count identical lines, except that the last gets its own label.
    const auto lines = [](std::size_t count, const char* label, const char* last) {
        std::vector<HUDLine> made(count, {label, "10", {1, 1, 1, 1}});
        made.back().text = last;
        return made;
    };
    const std::vector<std::string> performance{"FPS 60", "FRAME 16.67/33.33/50.00 MS",
                                               "GPU 1.00/2.00 MS", "TICK 0.100/0.200 MS X 1.00",
                                               "DRAWS 12"};
    // Twenty-four W's are wider than any panel, so the label is cut to the panel's width.
    const std::string widest(24, 'W');
    // Each row names a case, the view, what it turns on, and the areas expected in the order
    // appendSegments reports them.
    const struct {
        const char* why;
        ViewSize view;
        std::function<void(HUDState&)> show;
        std::vector<HUDGeometry::PartArea> areas;
    } rows[] = {
        {"nothing shown", largeView, [](HUDState&) {}, {}},
        {"the compass ring at the top centre, its tick above it",
         {800, 600},
         [](HUDState& hud) { hud.showHullIndicator = true; },
         {{Part::hullIndicator, {400 - 25.6f, 64 - 32, 400 + 25.6f, 64 + 25.6f}}}},
        {"the compass ring, compact",
         {400, 300},
         [](HUDState& hud) {
             hud.showHullIndicator = true;
             hud.hullRelativeYaw = 2;  // the hull inside the ring whichever way it turns
         },
         {{Part::hullIndicator, {200 - 19.2f, 44 - 24, 200 + 19.2f, 44 + 19.2f}}}},
        {"large, three lines of the widest names: the panel's width, to the last line",
         largeView,
         [&](HUDState& hud) { hud.scoreLines = lines(3, widest.c_str(), widest.c_str()); },
         {{Part::scoreboard, {24, 24, 24 + 128, 24 + 3 * 16 + 2 * 8}}}},
        {"compact, ten lines, the last with a Q's tail below its line",
         {300, 220},
         [&](HUDState& hud) { hud.scoreLines = lines(10, widest.c_str(), "Q"); },
         {{Part::scoreboard, {16, 16, 16 + 92, 16 + 10 * 12 + 9 * 6 + 0.5f * 2}}}},
        {"the performance lines one step below the score lines, as wide as the widest",
         {800, 600},
         [&](HUDState& hud) {
             hud.scoreLines = lines(2, "YOU", "BOT 1");
             hud.performanceLines = performance;
         },
         {{Part::scoreboard, {24, 24, 152, 24 + 2 * 16 + 8}},
          // The first line's foot a score line's step below the last score line and 10 lower
          // (24 + 16 + 2 * 24 + 10), from its cap to the fifth's foot, 15 apart; the FRAME line
          // is the widest, 26 characters.
          {Part::performanceLines,
           {24, 98 - 10, 24 + StrokeTypeface::width(26, 10.0f), 98 + 4 * 15}}}},
        {"the timer at the top right, from its first stroke",
         largeView,
         [](HUDState& hud) { hud.timerText = "1:05"; },
         {{Part::timer, {1256 - StrokeTypeface::width(4, 20.0f) + 20.0f / 6, 24, 1256, 44}}}},
        {"the middle: the reticle with its bar and pips, the headline and the subline",
         {800, 600},
         [](HUDState& hud) {
             // With maxHealth 3 the pips set the reticle area's bottom at 64 + 3.5 below the
             // centre, and the arms reach 38 each way.
             hud.showReticle = true;
             hud.maxHealth = 3;
             // The headline's foot is 64 above the centre and it is 36 tall; the subline's foot is
             // 34 above the centre and it is 16 tall.
             hud.headline = "DESTROYED";
             hud.subline = "RESPAWN IN 3";
         },
         {{Part::reticle, {400 - 38, 300 - 38, 400 + 38, 300 + 64 + 3.5f}},
          {Part::headline,
           {400 - StrokeTypeface::width(9, 36.0f) / 2, 300 - 64 - 36,
            400 + StrokeTypeface::width(9, 36.0f) / 2, 300 - 64}},
          {Part::subline,
           {400 - StrokeTypeface::width(12, 16.0f) / 2, 300 - 34 - 16,
            400 + StrokeTypeface::width(12, 16.0f) / 2, 300 - 34}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        HUDState hud = bare();
        row.show(hud);
        std::vector<EdgeSegment> drawn;
        std::vector<HUDGeometry::PartArea> areas;
        HUDGeometry::appendSegments(drawn, hud, style, row.view, nullptr, &areas);
        // Areas must come in the order the row lists them.
        ASSERT_EQ(areas.size(), row.areas.size());
        for (std::size_t i = 0; i < areas.size(); ++i) {
            EXPECT_EQ(areas[i].part, row.areas[i].part) << i;
            EXPECT_NEAR(areas[i].area.left, row.areas[i].area.left, 1e-3f) << i;
            EXPECT_NEAR(areas[i].area.top, row.areas[i].area.top, 1e-3f) << i;
            EXPECT_NEAR(areas[i].area.right, row.areas[i].area.right, 1e-3f) << i;
            EXPECT_NEAR(areas[i].area.bottom, row.areas[i].area.bottom, 1e-3f) << i;
        }
        // These halves move endpoints from centre-origin, y-up points to the areas' top-left,
        // y-down ones; in an 800×600 view, (0, 0) becomes (400, 300).
        const float hw = static_cast<float>(row.view.width) / 2;
        const float hh = static_cast<float>(row.view.height) / 2;
        // Asking for areas must not change the segments.
        EXPECT_EQ(drawn, HUDGeometry::segments(hud, style, row.view)) << "drawn as without areas";
        for (const EdgeSegment& segment : drawn) {
            for (const Float3& p : {segment.start, segment.end}) {
                const float x = p.x + hw;
                const float y = hh - p.y;
                // Each endpoint must lie inside at least one reported area, within 1e-3, so the
                // areas together cover everything drawn.
                EXPECT_TRUE(std::any_of(areas.begin(), areas.end(),
                                        [&](const auto& part) {
                                            return x >= part.area.left - 1e-3f &&
                                                   x <= part.area.right + 1e-3f &&
                                                   y >= part.area.top - 1e-3f &&
                                                   y <= part.area.bottom + 1e-3f;
                                        }))
                    << "drawn outside every part at " << x << "," << y;
            }
        }
    }
}

TEST(HUDGeometry, NarrowViewDrawsOnlyValuesAtTheLeftEdge) {
    const RenderStyle style;
    const Float4 color{1, 0, 0, 1};
    HUDState hud = bare();
    hud.scoreLines = {{"NAME", "7", color}};
    const ViewSize narrow{80, 600};  // half width 40: 40 - 16 - 19.2 - 8 < 0
    const auto segments = HUDGeometry::segments(hud, style, narrow);
    // An 80-wide view is compact, so the margin is 16 and the left edge sits at 16 - 40 = -24.
    const float left = 16 - 40;
    const float w = StrokeTypeface::width(1, 12.0f);
    // With no room for labels only the value is drawn. Its pen is one value width left of -24, so
    // the value ends there, and it sits 16 + 12 below the top with a cell of 12/6 = 2.
    EXPECT_EQ(textAt("7", {left - w, 300 - 16 - 12}, 2.0f, color), segments);
}

TEST(HUDGeometry, TextsAndPerformanceLines) {
    const RenderStyle style;
    HUDState hud = bare();
    // An empty timer and a missing headline draw nothing.
    hud.timerText = "";
    hud.headline = std::nullopt;
    EXPECT_TRUE(HUDGeometry::segments(hud, style, largeView).empty());
    // An empty headline also draws nothing.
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
    // The headline is centred, with its pen 64 above the centre and a cell of 36/6 = 6.
    EXPECT_TRUE(has(textAt("GO", {-StrokeTypeface::width(2, 36.0f) / 2, 64}, 6.0f, style.hud)));
    EXPECT_TRUE(
        has(textAt("WAIT", {-StrokeTypeface::width(4, 16.0f) / 2, 34}, 16.0f / 6, style.hudDim)));
    // The timer is right-aligned to 640 - 24 = 616, with its pen one text height of 20 below 376.
    EXPECT_TRUE(has(
        textAt("1:05", {616 - StrokeTypeface::width(4, 20.0f), 376 - 20}, 20.0f / 6, style.hud)));
    // The performance lines start at the left margin, -616. They sit below one score line's height
    // of 16, a score step of 24 and their own height of 10, so 376 - 50 = 326.
    EXPECT_TRUE(has(textAt("FPS 60", {-616, 376 - 16 - 24 - 10}, 10.0f / 6, style.hudDim)));
}

TEST(HUDGeometry, OverlayShapes) {
    const RenderStyle style;
    const Float4 c{0, 1, 0, 1};
    HUDState hud = bare();
    hud.overlay = {HUDShape::line({1, 2}, {3, 4}, c), HUDShape::circle({10, 10}, 5, c),
                   HUDShape::text("a_b", {-20, -30}, 12, c)};
    const auto segments = HUDGeometry::segments(hud, style, largeView);
    // A line passes through unchanged as a segment at z = 0.
    EXPECT_EQ((EdgeSegment{{1, 2, 0}, {3, 4, 0}, c}), segments[0]);
    // The radius-5 circle starts at angle 0, at (15, 10), and takes 32 segments, indices 1 to 32.
    EXPECT_EQ((Float3{15, 10, 0}), segments[1].start);
    EXPECT_FLOAT3_NEAR((Float3{15, 10, 0}), segments[32].end, 1e-5);  // the ring closes
    // Lower case draws as capitals; the underscore leaves a gap of one advance.
    auto expected = textAt("A", {-20, -30}, 2, c);
    // B's pen is two advances of 5.6 cells at cell size 2 past A's: one advance for A and one for
    // the underscore.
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
    // Passing a fill list collects fills apart from the segments.
    HUDGeometry::appendSegments(segments, hud, style, largeView, &fills);
    ASSERT_EQ(segments.size(), 2u);
    ASSERT_EQ(fills.size(), 1u);
    // One line came before the fill, so segmentsBefore is 1, which keeps the fill's place among
    // the segments in overlay order.
    EXPECT_EQ(fills[0].segmentsBefore, 1u);
    // The two triangles share the diagonal from (-5, -4) to (5, 4), and both keep the fill's
    // colour and alpha.
    const std::array<Float2, 6> corners{{{-5, -4}, {5, -4}, {5, 4}, {-5, -4}, {5, 4}, {-5, 4}}};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_EQ(fills[0].vertices[i], (FaceVertex{{corners[i].x, corners[i].y, 0}, shade})) << i;
    }
    // Without a list to take them, fills are left out and the segments stay the same.
    EXPECT_EQ(HUDGeometry::segments(hud, style, largeView), segments);
}

}  // namespace
}  // namespace rf
