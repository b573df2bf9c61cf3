#pragma once

// Player names floating above the other tanks, in the stroke font, turned toward the viewer.
// A name shows only for a live tank other than the player's, with a name, in plain sight
// from the eye's ground point and in front of the camera. Labels keep about the same size on
// screen at any distance.

#include <string>
#include <string_view>
#include <vector>

#include "WireframeRenderer/Camera/Camera.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

struct NameTagLayout final {
    NameTagLayout() = delete;

    static constexpr float anchorHeight = 3.2f;
    static constexpr float minHeight = 0.25f;
    static constexpr float maxHeight = 0.9f;

    // The label height in world units for an anchor `distance` away in a view `viewHeight`
    // points high: about 12 points on screen, within the clamps.
    static float height(float distance, float viewHeight);
    // The drawable form of a name: its first characters as the name rule cuts them, sanitised.
    static std::string text(std::string_view name);
};

// Builds the name-tag segments of a frame, keeping the drawable form of each tank's name
// until the name changes, so that steady frames do no text work beyond laying out.
class NameTagBuilder final {
public:
    NameTagBuilder();

    // Appends the frame's name-tag segments, in scene space, to `out`.
    void append(std::vector<EdgeSegment>& out, const RenderFrame& frame, const Camera& camera,
                const RenderStyle& style, float viewHeight);

private:
    struct CachedName {
        TankID tank;
        std::string name;
        std::string text;
    };

    const std::string& textFor(TankID tank, const std::string& name);

    std::vector<CachedName> cache_;
};

// The name-tag segments of a frame in a new list.
std::vector<EdgeSegment> nameTagSegments(const RenderFrame& frame, const Camera& camera,
                                         const RenderStyle& style, float viewHeight);

}  // namespace rf
