/*
 * Appends stroke-font text and rectangle outlines to a caller's shape list, in display coordinates
 * centred on x = 0; text is sanitised and shortened to the view's width less a margin each side.
 */
#include "App/Main/OverlayShapes.hpp"

#include <string>

#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {

namespace {
// Kept clear on each side: a view 400 points wide leaves 352 for text.
constexpr float sideMargin = 24.0f;
}

float OverlayShapes::centeredText(std::string_view text, float baseline, float height,
                                  Float4 color) {
    // The limit is clamped at zero for views narrower than both margins.
    const std::string fitted = StrokeTypeface::fit(StrokeTypeface::sanitize(text), height,
                                                   std::max(viewWidth - 2.0f * sideMargin, 0.0f));
    // An empty fitted text adds no shape and reports width 0.
    if (fitted.empty()) return 0.0f;
    const auto width = static_cast<float>(StrokeTypeface::width(fitted, height));
    // Starting at minus half its width centres it on x = 0.
    shapes.push_back(HUDShape::text(fitted, Float2{-width / 2.0f, baseline}, height, color));
    return width;
}

void OverlayShapes::frame(Float2 center, Float2 size, Float4 color) {
    const float left = center.x - size.x / 2.0f;
    const float right = center.x + size.x / 2.0f;
    const float bottom = center.y - size.y / 2.0f;
    const float top = center.y + size.y / 2.0f;
    // Four edges in turn; a 10 by 4 frame at the origin spans x from -5 to 5 and y from -2 to 2.
    shapes.push_back(HUDShape::line({left, bottom}, {right, bottom}, color));
    shapes.push_back(HUDShape::line({right, bottom}, {right, top}, color));
    shapes.push_back(HUDShape::line({right, top}, {left, top}, color));
    shapes.push_back(HUDShape::line({left, top}, {left, bottom}, color));
}

}  // namespace rf
