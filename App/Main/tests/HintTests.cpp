// The click-to-take-control hint as the display draws it: a black layer at 30 % over the whole
// view first, then the panel, the title and the note over it.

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
        for (std::size_t i = 1; i < shapes.size(); ++i) {
            EXPECT_FALSE(std::holds_alternative<HUDShape::Fill>(shapes[i].shape)) << i;
        }
        const auto* title = std::get_if<HUDShape::Text>(&shapes[1].shape);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text, "CLICK TO TAKE CONTROL");
        EXPECT_EQ(title->color, style.hud);
    }
}

}  // namespace
}  // namespace rf
