// The top layer's arrangement on its own, without a controller: the join requests' cards, the
// hint below them and the space left for a screen, from the window's size, the cards and where
// the heads-up display's parts stand.

#include <gtest/gtest.h>

#include <functional>

#include "App/Menus/Screens/TopLayer.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;
using Part = HUDGeometry::Part;

// The host's display as the session fills it: parts of it shown by `show`.
using Display = std::function<void(HUDState&)>;

const Display nothing = [](HUDState&) {};
const Display compass = [](HUDState& hud) { hud.showHullIndicator = true; };
Display scores(std::size_t lines) {
    return [lines](HUDState& hud) {
        for (std::size_t i = 0; i < lines; ++i) {
            hud.scoreLines.push_back({"BOT " + std::to_string(i), "0", {1, 1, 1, 1}});
        }
    };
}
const Display performance = [](HUDState& hud) {
    hud.performanceLines = {"FPS 60", "FRAME 16.67/33.33/50.00 MS", "GPU 1.00/2.00 MS",
                            "TICK 0.100/0.200 MS X 1.00", "DRAWS 12"};
};
const Display timer = [](HUDState& hud) { hud.timerText = "4:59"; };
// The player's tank destroyed: the texts that come and go with it, about the middle.
const Display destroyed = [](HUDState& hud) {
    hud.showReticle = true;
    hud.maxHealth = 3;
    hud.headline = "DESTROYED";
    hud.subline = "RESPAWN IN 3";
};
Display together(std::vector<Display> parts) {
    return [parts](HUDState& hud) {
        for (const Display& part : parts) part(hud);
    };
}

std::vector<HUDGeometry::PartArea> areasOf(const Display& display, ViewSize window) {
    HUDState hud;
    hud.showReticle = false;
    hud.showHullIndicator = false;
    display(hud);
    std::vector<EdgeSegment> drawn;
    std::vector<HUDGeometry::PartArea> areas;
    HUDGeometry::appendSegments(drawn, hud, RenderStyle(), window, nullptr, &areas);
    return areas;
}

// A hosted match with `count` join requests, whose cards the tests arrange.
std::unique_ptr<MenuHarness> hostingWithRequests(std::size_t count) {
    auto h = std::make_unique<MenuHarness>();
    const std::vector<std::string> names{"Ann", "Bo", "Cy", "Di", "Ed"};
    EXPECT_TRUE(hostWithRequests(*h, {names.begin(), names.begin() + static_cast<long>(count)}));
    return h;
}

Rect cardsShown(const ScreenGeometry& g) {
    return g.toWindow(
        {0, 0, static_cast<float>(g.content.width), static_cast<float>(g.content.height)});
}

// Where the cards stand, worked out: below each part of the display along the window's edges
// that they would come within 8 points of, 8 points below it.
TEST(TopLayer, TheCardsStandEightPointsBelowEachPartOfTheDisplayTheyWouldComeNear) {
    const struct {
        const char* why;
        ViewSize window;
        std::size_t cards;
        Display display;
        float top;
    } rows[] = {
        {"nothing of the display: at their own top", {800, 600}, 2, nothing, joinRequestsTop},
        {"the compass ring: below its ring", {800, 600}, 2, compass, 64 + 25.6f + 8},
        {"the compass ring, compact", {400, 300}, 1, compass, 44 + 19.2f + 8},
        {"performance lines under two score lines reach under them: below the last line",
         {800, 600},
         2,
         together({scores(2), performance}),
         24 + 16 + 2 * 24 + 10 + 4 * 15 + 8},
        {"the same lines far to their left in a wide window: they stay",
         {1280, 800},
         2,
         together({scores(2), performance}),
         joinRequestsTop},
        {"the score list, compact, reaching under a card",
         {400, 300},
         1,
         scores(4),
         16 + 4 * 12 + 3 * 6 + 8},
        {"the texts of a destroyed tank come and go about the middle: they stay over them",
         {800, 600},
         2,
         together({compass, destroyed}),
         64 + 25.6f + 8},
        {"lines reaching past the window's middle: below them the cards would have too little "
         "room, so they stand over them",
         {800, 440},
         2,
         together({compass, scores(5), performance}),
         64 + 25.6f + 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto h = hostingWithRequests(row.cards);
        Node cards = joinRequestsView(*h->app);
        const auto areas = areasOf(row.display, row.window);
        const TopLayerArrangement arranged =
            arrangeTopLayer(row.window, &cards, areas, nullptr, h->measure);
        ASSERT_TRUE(arranged.cards.has_value());
        EXPECT_NEAR(arranged.cards->originY, row.top, 1e-3f);
    }
}

// A part comes near the cards when it stands within 8 points of them on any side: at 4 points
// off their left, right, top or bottom edge they go below it; at 12 points they stay.
TEST(TopLayer, APartWithinEightPointsOfTheCardsOnAnySideMovesThemBelowIt) {
    const ViewSize window{800, 600};
    const auto h = hostingWithRequests(2);
    Node cards = joinRequestsView(*h->app);
    const auto arranged = [&](const HUDGeometry::Area& area) {
        const std::vector<HUDGeometry::PartArea> display{{Part::scoreboard, area}};
        return arrangeTopLayer(window, &cards, display, nullptr, h->measure);
    };
    const auto alone = arrangeTopLayer(window, &cards, {}, nullptr, h->measure);
    ASSERT_TRUE(alone.cards.has_value());
    const Rect c = cardsShown(*alone.cards);
    // A part 20 points high beside the cards, at their top's height, or above or below them.
    const auto beside = [&](float left, float right) {
        return HUDGeometry::Area{left, c.y, right, c.y + 20};
    };
    const auto over = [&](float top, float bottom) {
        return HUDGeometry::Area{c.x, top, c.maxX(), bottom};
    };
    const struct {
        const char* why;
        HUDGeometry::Area area;
        bool moved;
    } rows[] = {
        {"4 points off their right edge", beside(c.maxX() + 4, c.maxX() + 40), true},
        {"12 points off their right edge", beside(c.maxX() + 12, c.maxX() + 40), false},
        {"4 points off their left edge", beside(c.x - 40, c.x - 4), true},
        {"12 points off their left edge", beside(c.x - 40, c.x - 12), false},
        {"4 points above them", over(c.y - 24, c.y - 4), true},
        {"4 points below them", over(c.maxY() + 4, c.maxY() + 24), true},
        {"12 points below them", over(c.maxY() + 12, c.maxY() + 24), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(cardsKeepClearOf({Part::scoreboard, row.area}, window));
        const auto moved = arranged(row.area);
        ASSERT_TRUE(moved.cards.has_value());
        if (row.moved) {
            EXPECT_NEAR(moved.cards->originY, row.area.bottom + displayClearance, 1e-3f);
        } else {
            EXPECT_NEAR(moved.cards->originY, alone.cards->originY, 1e-3f);
        }
    }
}

// In a short window with five cards, the performance lines under the score list reach so far
// down that the cards, standing below them, would leave the hint too little room: they stand
// over the lines, and the whole hint shows below them, as it does with the lines off. (The
// estimate's note is wider than the fonts' own: where they keep it on one line at 560 points
// across, it needs 640.)
TEST(TopLayer, TheCardsStandOverAPartRatherThanTakeTheHintsRoom) {
    const ViewSize window{640, 420};
    const auto h = hostingWithRequests(5);
    EstimatedTextMeasure hintMeasure;
    TakeControlHint hint(hintMeasure);
    for (const auto& [what, display] :
         {std::pair{"the lines off", scores(2)},
          std::pair{"the lines on", together({scores(2), performance})}}) {
        SCOPED_TRACE(what);
        Node cards = joinRequestsView(*h->app);
        const TopLayerArrangement arranged =
            arrangeTopLayer(window, &cards, areasOf(display, window), &hint, h->measure);
        ASSERT_TRUE(arranged.cards.has_value());
        EXPECT_NEAR(arranged.cards->originY, joinRequestsTop, 1e-3f);
        ASSERT_NE(arranged.hint, nullptr);
        EXPECT_EQ(texts(*arranged.hint).size(), 2u) << "the title and its note";
        const Rect panel = arranged.hintGeometry.toWindow(arranged.hint->frame);
        EXPECT_GE(panel.y, cardsShown(*arranged.cards).maxY() + 8 - 1e-3f);
        EXPECT_LE(panel.maxY(), 420 - 8 + 1e-3f);
    }
}

// The cards keep clear of a part along the window's edges only where it ends 8 points or more
// above the window's middle; below one that reaches further down they would have too little
// room, and they stand over it, as over the parts about the middle wherever those end.
TEST(TopLayer, TheCardsKeepClearOfAPartEndingEightPointsAboveTheMiddle) {
    const ViewSize window{800, 600};
    const struct {
        const char* why;
        Part part;
        float bottom;
        bool keptClear;
    } rows[] = {
        {"far above the middle", Part::performanceLines, 100, true},
        {"8 points above it", Part::performanceLines, 300 - 8, true},
        {"4 points above it", Part::performanceLines, 300 - 4, false},
        {"at the middle", Part::scoreboard, 300, false},
        {"past it", Part::scoreboard, 420, false},
        {"the compass ring, far above", Part::hullIndicator, 90, true},
        {"the headline, far above the middle though it stands about it", Part::headline, 100,
         false},
        {"the reticle", Part::reticle, 100, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(cardsKeepClearOf({row.part, {24, 24, 200, row.bottom}}, window), row.keptClear);
    }
}

// In every window, with one card to five and whatever the display shows: the cards whole in
// the window and in its middle across, clear by 8 points of every part of the display along
// its edges that ends above the window's middle unless standing below it would take the room
// they leave the hint; the hint below them; the space under them left to the screen.
TEST(TopLayer, TheCardsStayWholeAndClearOfTheDisplayInEveryWindow) {
    const ViewSize windows[] = {{1280, 800}, {800, 600}, {560, 420}, {400, 300},
                                {300, 220},  {240, 600}, {800, 200}};
    const struct {
        const char* what;
        Display display;
    } displays[] = {
        {"nothing", nothing},
        {"the compass ring", compass},
        {"eight score lines", scores(8)},
        {"performance lines under two score lines", together({scores(2), performance})},
        {"everything along the edges", together({compass, scores(8), performance, timer})},
        {"a destroyed tank's texts", together({compass, scores(2), destroyed})},
    };
    for (const std::size_t count : {1, 2, 5}) {
        const auto h = hostingWithRequests(count);
        EstimatedTextMeasure hintMeasure;
        TakeControlHint hint(hintMeasure);
        for (const ViewSize window : windows) {
            const auto width = static_cast<float>(window.width);
            const auto height = static_cast<float>(window.height);
            for (const auto& display : displays) {
                SCOPED_TRACE(std::to_string(count) + " cards at " + std::to_string(width) + "x" +
                             std::to_string(height) + " over " + display.what);
                Node cards = joinRequestsView(*h->app);
                const auto areas = areasOf(display.display, window);
                const TopLayerArrangement arranged =
                    arrangeTopLayer(window, &cards, areas, &hint, h->measure);
                ASSERT_TRUE(arranged.cards.has_value());
                const ScreenGeometry& g = *arranged.cards;
                const Rect shown = cardsShown(g);
                EXPECT_GE(shown.y, joinRequestsTop);
                EXPECT_NEAR(shown.x + shown.width / 2, width / 2, 1e-3f);
                forEachNode(cards, [&](const Node& node) {
                    const Rect r = g.toWindow(node.frame);
                    EXPECT_TRUE(r.x >= -1e-3f && r.maxX() <= width + 1e-3f && r.y >= 0 &&
                                r.maxY() <= height + 1e-3f)
                        << node.id << " leaves the window";
                });
                // Whether the cards standing `top` points down leave the hint's room below them.
                const auto leaveTheRoom = [&](float top) {
                    ScreenGeometry placed = g;
                    placeTopLayer(placed, window, joinRequestsRoomBelow, top);
                    return cardsShown(placed).maxY() + joinRequestsRoomBelow <= height + 1e-3f;
                };
                for (const auto& [part, area] : areas) {
                    if (!cardsKeepClearOf({part, area}, window)) continue;
                    const bool clear = shown.x >= area.right + 8 - 1e-3f ||
                                       shown.maxX() <= area.left - 8 + 1e-3f ||
                                       shown.y >= area.bottom + 8 - 1e-3f ||
                                       shown.maxY() <= area.top - 8 + 1e-3f;
                    // Over it only where standing below it would take the room they leave.
                    const bool overForTheRoom =
                        leaveTheRoom(shown.y) && !leaveTheRoom(area.bottom + 8);
                    EXPECT_TRUE(clear || overForTheRoom)
                        << "less than 8 points from part " << static_cast<int>(part) << " down to "
                        << area.bottom << ": the cards at " << shown.x << "," << shown.y;
                }
                EXPECT_FLOAT_EQ(arranged.screen.y, shown.maxY());
                EXPECT_FLOAT_EQ(arranged.screen.x, 0);
                EXPECT_FLOAT_EQ(arranged.screen.width, width);
                EXPECT_FLOAT_EQ(arranged.screen.maxY(), std::max(height, shown.maxY() + 1));
                if (arranged.hint != nullptr) {
                    const Rect panel = arranged.hintGeometry.toWindow(arranged.hint->frame);
                    EXPECT_GE(panel.y, shown.maxY() + 8 - 1e-3f);
                    EXPECT_LE(panel.maxY(), height);
                }
            }
        }
    }
}

// However far the display sends them down, the cards are laid out once: where they stand
// follows from their size.
TEST(TopLayer, TheCardsAreLaidOutOnceWhereverTheyStand) {
    const struct {
        ViewSize window;
        Display display;
    } rows[] = {
        {{800, 600}, together({compass, scores(2), performance})},
        {{400, 300}, together({compass, scores(4)})},
    };
    const auto h = hostingWithRequests(5);
    for (const auto& row : rows) {
        const auto areas = areasOf(row.display, row.window);
        CountingMeasure measure;
        Node alone = joinRequestsView(*h->app);
        arrangeTopLayer(row.window, &alone, {}, nullptr, measure);
        const int once = measure.widths;
        measure.widths = 0;
        Node cards = joinRequestsView(*h->app);
        const TopLayerArrangement arranged =
            arrangeTopLayer(row.window, &cards, areas, nullptr, measure);
        EXPECT_GT(arranged.cards->originY, joinRequestsTop + 20) << "the display moved nothing";
        EXPECT_EQ(measure.widths, once);
    }
}

// The menus keep the cards clear of the display as the frame under them drew it: a frame whose
// parts stand elsewhere, the same parts or others, asks for a layout at once while cards show,
// and only then.
TEST(TopLayer, TheCardsFollowTheDisplayOfTheFrameUnderThem) {
    const ViewSize window{800, 600};
    const auto areas = areasOf(together({scores(2), performance}), window);
    const float belowTheLines = 24 + 16 + 2 * 24 + 10 + 4 * 15 + 8;
    MenuHarness alone(window);
    alone.app->settings().setBotCount(1);
    alone.app->play();
    EXPECT_FALSE(alone.menus->displayDrawn(areas)) << "no card to lay out";

    const auto h = hostingWithRequests(2);
    h->size = window;
    h->refresh();
    const auto cardsTop = [&] {
        return h->menus->layer(MenuController::joinRequestsLayer)->geometry.originY;
    };
    EXPECT_NEAR(cardsTop(), joinRequestsTop, 1e-3f);
    EXPECT_TRUE(h->menus->displayDrawn(areas));
    h->refresh();
    EXPECT_NEAR(cardsTop(), belowTheLines, 1e-3f);
    EXPECT_FALSE(h->menus->displayDrawn(areas)) << "the same parts where they were";
    EXPECT_TRUE(h->menus->displayDrawn(areasOf(together({scores(3), performance}), window)))
        << "the same parts, the lines a score line lower";
    h->refresh();
    EXPECT_NEAR(cardsTop(), belowTheLines + 24, 1e-3f);
    EXPECT_TRUE(h->menus->displayDrawn({}));
    h->refresh();
    EXPECT_NEAR(cardsTop(), joinRequestsTop, 1e-3f);
}

// In a window shorter than the cards the screen below them keeps a point of height, never
// none or less.
TEST(TopLayer, BelowCardsTallerThanTheWindowTheScreenKeepsAPoint) {
    const auto h = hostingWithRequests(5);
    Node cards = joinRequestsView(*h->app);
    const TopLayerArrangement arranged =
        arrangeTopLayer({100, 40}, &cards, {}, nullptr, h->measure);
    ASSERT_TRUE(arranged.cards.has_value());
    ASSERT_GT(cardsShown(*arranged.cards).maxY(), 40);
    EXPECT_FLOAT_EQ(arranged.screen.y, cardsShown(*arranged.cards).maxY());
    EXPECT_FLOAT_EQ(arranged.screen.height, 1);
}

// Without cards the screen has the whole window, and the hint stands in its middle.
TEST(TopLayer, WithoutCardsTheScreenHasTheWholeWindow) {
    EstimatedTextMeasure measure;
    TakeControlHint hint(measure);
    const auto areas = areasOf(together({compass, scores(2), performance}), {800, 600});
    const TopLayerArrangement arranged =
        arrangeTopLayer({800, 600}, nullptr, areas, &hint, measure);
    EXPECT_FALSE(arranged.cards.has_value());
    EXPECT_EQ(arranged.screen, (Rect{0, 0, 800, 600}));
    ASSERT_NE(arranged.hint, nullptr);
    const Rect panel = arranged.hintGeometry.toWindow(arranged.hint->frame);
    EXPECT_FLOAT_EQ(panel.y + panel.height / 2, 300);
}

}  // namespace
}  // namespace rf::menus
