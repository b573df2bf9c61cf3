// The click-to-take-control hint as the display draws it: a black layer at 30 % over the whole
// view first, then the panel's background, the title, the note and the panel's frame.

#include <gtest/gtest.h>

#include <optional>

#include "App/Main/ContentView.hpp"

namespace rf {
namespace {

TEST(ClickToTakeControlHint, ALayerDimsTheWholeViewBehindTheText) {
    const RenderStyle style;
    for (const ViewSize size : {ViewSize{1280, 800}, ViewSize{640, 480}}) {
        std::vector<HUDShape> shapes;
        OverlaidFrameSource::drawHint(style, size, shapes);
        ASSERT_GT(shapes.size(), 2u);
        const auto w = static_cast<float>(size.width) / 2.0f;
        const auto h = static_cast<float>(size.height) / 2.0f;
        EXPECT_EQ(shapes[0], HUDShape::fill({-w, -h}, {w, h}, {0.0f, 0.0f, 0.0f, 0.3f}));
        // The panel's background, nearly opaque, around the texts and inside the view.
        const auto* panel = std::get_if<HUDShape::Fill>(&shapes[1].shape);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->color,
                  (Float4{style.background.x, style.background.y, style.background.z, 0.92f}));
        EXPECT_LT(panel->from.x, 0.0f);
        EXPECT_GT(-panel->from.x, w / 4.0f);
        EXPECT_LE(-panel->from.x, w);
        EXPECT_FLOAT_EQ(panel->to.x, -panel->from.x);
        EXPECT_LT(panel->from.y, 0.0f);
        EXPECT_GT(panel->to.y, 0.0f);
        for (std::size_t i = 2; i < shapes.size(); ++i) {
            EXPECT_FALSE(std::holds_alternative<HUDShape::Fill>(shapes[i].shape)) << i;
        }
        const auto* title = std::get_if<HUDShape::Text>(&shapes[2].shape);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text, "CLICK TO TAKE CONTROL");
        EXPECT_EQ(title->color, style.hud);
    }
}

// Below what the overlay lays over the match, the hint stands in the middle of the space left,
// whole and 8 points clear of that space's top and of the view's edges, or not at all: with
// its title alone where its note would not fit across, and giving way where not even that fits.
TEST(ClickToTakeControlHint, KeepsToTheSpaceBelowTheTopWholeOrNotAtAll) {
    const RenderStyle style;
    const struct {
        const char* why;
        ViewSize size;
        float top;
        std::optional<float> panelTop;  // in window points, y down
        float panelHeight;
        std::size_t texts;
    } rows[] = {
        {"nothing above: the middle of the view", {1280, 800}, 0, 400 - 37, 74, 2},
        {"five cards above", {1280, 800}, 371, 371 + (800 - 371) / 2.0f - 37, 74, 2},
        {"a space just tall enough", {800, 600}, 600 - 90, 600 - 82, 74, 2},
        {"a point too short for the whole hint: its title", {800, 600}, 600 - 89, 600 - 72, 55, 1},
        {"a space shorter than the title: it gives way", {800, 600}, 600 - 70, std::nullopt, 0, 0},
        {"too narrow for the note: its title", {640, 480}, 0, 240 - 27.5f, 55, 1},
        {"too narrow for the title: it gives way", {340, 480}, 0, std::nullopt, 0, 0},
    };
    for (const auto& row : rows) {
        std::vector<HUDShape> shapes;
        OverlaidFrameSource::drawHint(style, row.size, shapes, row.top);
        // The dimming layer always; the panel, its texts and its frame's four lines with it.
        ASSERT_FALSE(shapes.empty()) << row.why;
        if (!row.panelTop) {
            EXPECT_EQ(shapes.size(), 1u) << row.why;
            continue;
        }
        ASSERT_EQ(shapes.size(), 2 + row.texts + 4) << row.why;
        const auto* panel = std::get_if<HUDShape::Fill>(&shapes[1].shape);
        ASSERT_NE(panel, nullptr) << row.why;
        EXPECT_FLOAT_EQ(static_cast<float>(row.size.height) / 2.0f - panel->to.y, *row.panelTop)
            << row.why;
        EXPECT_FLOAT_EQ(panel->to.y - panel->from.y, row.panelHeight) << row.why;
        EXPECT_EQ(std::get<HUDShape::Text>(shapes[2].shape).text, "CLICK TO TAKE CONTROL")
            << row.why;
    }
}

// A screen reader reads the hint as the arena's description: its words, with commas where the
// picture has dots.
TEST(ClickToTakeControlHint, ReadsAsItsWords) {
    EXPECT_EQ(OverlaidFrameSource::hintDescription(),
              "Click to take control: W A S D move where you look, mouse aims, click or space "
              "fires, Esc pauses");
}

}  // namespace
}  // namespace rf
