#pragma once

// The palette and line metrics of the game's look. The renderer draws with it, the game
// session picks display colours from it, and the menus draw their widgets with its default
// values. Each match and round gets a palette derived from the base style.

#include <cstdint>
#include <vector>

#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

struct RenderStyle {
    Float4 background{0.02f, 0.022f, 0.032f, 1.0f};
    Float4 floorFill{0.04f, 0.045f, 0.062f, 1.0f};
    Float4 wallFill{0.055f, 0.062f, 0.088f, 1.0f};
    Float4 gridLine{0.16f, 0.2f, 0.32f, 1.0f};
    Float4 boundaryLine{0.38f, 0.48f, 0.7f, 1.0f};
    Float4 wallTick{0.11f, 0.14f, 0.22f, 1.0f};
    Float4 obstacleFill{0.085f, 0.095f, 0.135f, 1.0f};
    Float4 obstacleLine{0.55f, 0.66f, 0.92f, 1.0f};
    float tankFillFactor = 0.2f;
    std::vector<Float4> teamColors{{0.25f, 0.62f, 1.0f, 1.0f},
                                   {0.35f, 1.0f, 0.4f, 1.0f},
                                   {1.0f, 0.3f, 0.25f, 1.0f},
                                   {1.0f, 0.85f, 0.25f, 1.0f}};
    Float4 shell{0.75f, 0.95f, 1.0f, 1.0f};
    Float4 spark{1.0f, 0.85f, 0.5f, 1.0f};
    Float4 hud{0.8f, 0.9f, 1.0f, 1.0f};
    Float4 hudDim{0.35f, 0.42f, 0.55f, 1.0f};
    Float4 hudAlert{1.0f, 0.45f, 0.3f, 1.0f};
    Float4 hudGood{0.45f, 1.0f, 0.55f, 1.0f};
    Float4 hitFlash{1.0f, 1.0f, 1.0f, 1.0f};
    float wreckFactor = 0.3f;
    Float4 destruction{1.0f, 0.6f, 0.25f, 1.0f};
    float lineWidthPoints = 2.0f;
    float depthPull = 0.004f;
    float gridSpacing = 4.0f;      // world units
    float wallTickSpacing = 6.0f;  // world units

    // The colour of a team; indices wrap both ways around the list, and an empty list gives
    // white.
    Float4 teamColor(std::int64_t index) const;

    // A copy with the arena colours taken from entry `index` (wrapped) of the environment
    // palette. Always derive from the base style, never from a derived one.
    RenderStyle withEnvironment(std::int64_t index) const;

    bool operator==(const RenderStyle&) const = default;
};

// The same wrap for any list length: ((index mod n) + n) mod n.
constexpr std::int64_t wrappedIndex(std::int64_t index, std::int64_t count) {
    return ((index % count) + count) % count;
}

// The team colour rule on a bare list, shared by the style and the effects.
Float4 teamColor(const std::vector<Float4>& colors, std::int64_t index);

}  // namespace rf
