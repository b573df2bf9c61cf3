// The click-to-take-control hint as the display draws it: a black layer at 30 % over the whole
// view first, then the panel's background, the title, the note and the panel's frame.

#include <gtest/gtest.h>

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

// Below what the overlay lays over the match, the hint stands in the middle of the space left;
// where that space is shorter than the hint, at its top, so it never covers what is above.
TEST(ClickToTakeControlHint, KeepsToTheSpaceBelowTheTop) {
    const RenderStyle style;
    const struct {
        const char* why;
        ViewSize size;
        float top;
        float panelTop;  // in window points, y down
    } rows[] = {
        {"nothing above: the middle of the view", {1280, 800}, 0, 400 - 37},
        {"five cards above", {1280, 800}, 371, 371 + (800 - 371) / 2.0f - 37},
        {"a space shorter than the hint", {800, 600}, 560, 560},
    };
    for (const auto& row : rows) {
        std::vector<HUDShape> shapes;
        OverlaidFrameSource::drawHint(style, row.size, shapes, row.top);
        const auto* panel = std::get_if<HUDShape::Fill>(&shapes.at(1).shape);
        ASSERT_NE(panel, nullptr) << row.why;
        EXPECT_FLOAT_EQ(static_cast<float>(row.size.height) / 2.0f - panel->to.y, row.panelTop)
            << row.why;
        EXPECT_FLOAT_EQ(panel->to.y - panel->from.y, 74.0f) << row.why;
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
