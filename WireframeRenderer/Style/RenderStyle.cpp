/*
 * Derives style colours. Team colours come from the style's list through wrappedIndex. An
 * environment variant recolours the arena and obstacles from one of six fixed palette entries.
 */
#include "WireframeRenderer/Style/RenderStyle.hpp"

#include <array>

namespace rf {
namespace {

struct EnvironmentColors {
    Float3 primary;
    Float3 secondary;
};

// Each match and round takes one entry; the primary colours the arena, the secondary the
// obstacles.
const std::array<EnvironmentColors, 6> environmentPalette{{
    {{0.3f, 0.75f, 0.82f}, {0.62f, 0.48f, 0.88f}},
    {{0.76f, 0.45f, 0.8f}, {0.35f, 0.7f, 0.8f}},
    {{0.86f, 0.64f, 0.32f}, {0.46f, 0.69f, 0.65f}},
    {{0.38f, 0.75f, 0.59f}, {0.8f, 0.65f, 0.41f}},
    {{0.8f, 0.47f, 0.38f}, {0.49f, 0.58f, 0.82f}},
    {{0.52f, 0.53f, 0.89f}, {0.76f, 0.48f, 0.65f}},
}};

Float4 opaque(Float3 rgb, float factor) {
    // Scales only the colour channels and forces alpha to 1: primary 0.3 at factor 0.8 gives 0.24.
    return {rgb.x * factor, rgb.y * factor, rgb.z * factor, 1.0f};
}

}  // namespace

Float4 teamColor(const std::vector<Float4>& colors, std::int64_t index) {
    // An empty team list gives white instead of indexing into nothing.
    if (colors.empty()) {
        return {1.0f, 1.0f, 1.0f, 1.0f};
    }
    const auto n = static_cast<std::int64_t>(colors.size());
    return colors[static_cast<std::size_t>(wrappedIndex(index, n))];
}

Float4 RenderStyle::teamColor(std::int64_t index) const { return rf::teamColor(teamColors, index); }

RenderStyle RenderStyle::withEnvironment(std::int64_t index) const {
    const auto& entry = environmentPalette[static_cast<std::size_t>(
        wrappedIndex(index, static_cast<std::int64_t>(environmentPalette.size())))];
    const Float3 p = entry.primary;
    const Float3 s = entry.secondary;
    // A copy: the receiver is unchanged, and every field other than the eight set below keeps its
    // value.
    RenderStyle copy = *this;
    // The six arena colours are dim to bright shades of the primary; the two obstacle colours are
    // shades of the secondary.
    copy.background = opaque(p, 0.025f);
    copy.floorFill = opaque(p, 0.065f);
    copy.wallFill = opaque(p, 0.1f);
    copy.gridLine = opaque(p, 0.27f);
    copy.boundaryLine = opaque(p, 0.8f);
    copy.wallTick = opaque(p, 0.2f);
    copy.obstacleFill = opaque(s, 0.13f);
    copy.obstacleLine = opaque(s, 0.88f);
    return copy;
}

}  // namespace rf
