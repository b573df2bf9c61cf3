#pragma once

// Cheap rejections in front of the exact box tests. A box is skipped only when the exact
// test certainly reports nothing for it, so every result and every event order is the same
// as without them: the margins below dwarf any rounding of the exact tests. NaN and
// infinities are never rejected; they go to the exact test, whatever it makes of them.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "TankSimulation/Vector.hpp"

namespace rf::broadphase {

// Every point of a box lies within |hx| + |hy| of its centre along each axis.
inline float reach(Vec2 halfExtents) { return std::fabs(halfExtents.x) + std::fabs(halfExtents.y); }

// Rounding in the exact tests grows with the magnitude of the coordinates involved.
inline float slack(float magnitude) { return 1.0f + magnitude * 1e-3f; }

// True only when the segment from -> to certainly stays clear of a box of this reach.
inline bool segmentMissesBox(Vec2 from, Vec2 to, Vec2 center, float boxReach) {
    if (!std::isfinite(from.x + from.y + to.x + to.y + center.x + center.y + boxReach)) {
        return false;
    }
    const float magnitude =
        std::max({std::fabs(from.x), std::fabs(from.y), std::fabs(to.x), std::fabs(to.y),
                  std::fabs(center.x), std::fabs(center.y), boxReach});
    const float r = boxReach + slack(magnitude);
    return center.x + r < std::min(from.x, to.x) || center.x - r > std::max(from.x, to.x) ||
           center.y + r < std::min(from.y, to.y) || center.y - r > std::max(from.y, to.y);
}

struct Bounds {
    float minX = -std::numeric_limits<float>::infinity();
    float minY = -std::numeric_limits<float>::infinity();
    float maxX = std::numeric_limits<float>::infinity();
    float maxY = std::numeric_limits<float>::infinity();

    bool separatedFrom(const Bounds& o) const {
        return maxX < o.minX || o.maxX < minX || maxY < o.minY || o.maxY < minY;
    }
};

// Loose bounds of a box; unbounded when anything about it is not finite.
inline Bounds boxBounds(Vec2 center, Vec2 halfExtents) {
    const float r = reach(halfExtents);
    const float extent = r + slack(std::fabs(center.x) + std::fabs(center.y) + r);
    if (!std::isfinite(center.x + center.y + extent)) return {};
    return {center.x - extent, center.y - extent, center.x + extent, center.y + extent};
}

// Loose bounds of the segment a -> b grown by `radius`; none (test everything) when
// anything is not finite.
inline std::optional<Bounds> queryBounds(Vec2 a, Vec2 b, float radius) {
    const float grow =
        std::fabs(radius) +
        slack(std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)}));
    if (!std::isfinite(a.x + a.y + b.x + b.y + grow)) return std::nullopt;
    return Bounds{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::max(a.x, b.x) + grow,
                  std::max(a.y, b.y) + grow};
}

}  // namespace rf::broadphase
