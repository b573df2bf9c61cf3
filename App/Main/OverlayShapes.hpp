#pragma once

// Small builders of display-space shapes for the overlays: stroke-font text placed by its
// centre, and rectangular wire frames.

#include <string_view>
#include <vector>

#include "WireframeRenderer/Frame/RenderFrame.hpp"

namespace rf {

struct OverlayShapes {
    std::vector<HUDShape>& shapes;
    // The view's width in points; texts wider than it are shortened to fit.
    float viewWidth = 0.0f;

    // Text centred on x = 0 with its baseline at `baseline`; sanitised for the stroke font.
    // Returns its width.
    float centeredText(std::string_view text, float baseline, float height, Float4 color);
    // The outline of a rectangle centred on `center`.
    void frame(Float2 center, Float2 size, Float4 color);
};

}  // namespace rf
