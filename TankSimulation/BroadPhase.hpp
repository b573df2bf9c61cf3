#pragma once

// Cheap rejections in front of the exact box tests. They only skip a box when the exact
// test cannot report anything, so every result and every event order stays the same as
// without them; the slack dwarfs any rounding of the exact test.

#include <algorithm>
#include <cmath>

#include "TankSimulation/Vector.hpp"

namespace rf::broadphase {

// Every point of a box lies within |hx| + |hy| of its centre along each axis.
inline float reach(Vec2 halfExtents) { return std::fabs(halfExtents.x) + std::fabs(halfExtents.y); }

inline float slack(float magnitude) { return 1.0f + magnitude * 1e-3f; }

// True only when the segment from -> to certainly stays clear of a box of this reach.
inline bool segmentMissesBox(Vec2 from, Vec2 to, Vec2 center, float boxReach) {
    // NaN and infinities go to the exact test, whatever it makes of them.
    if (!std::isfinite(from.x + from.y + to.x + to.y + center.x + center.y + boxReach)) {
        return false;
    }
    const float magnitude = std::max({std::fabs(from.x), std::fabs(from.y), std::fabs(to.x),
                                      std::fabs(to.y), std::fabs(center.x), std::fabs(center.y),
                                      boxReach});
    const float r = boxReach + slack(magnitude);
    return center.x + r < std::min(from.x, to.x) || center.x - r > std::max(from.x, to.x) ||
           center.y + r < std::min(from.y, to.y) || center.y - r > std::max(from.y, to.y);
}

// True only when a circle at p certainly does not overlap a box of this reach.
inline bool circleMissesBox(Vec2 p, float radius, Vec2 center, float boxReach) {
    if (!std::isfinite(p.x + p.y + radius + center.x + center.y + boxReach)) return false;
    const float magnitude = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(center.x),
                                      std::fabs(center.y), boxReach, std::fabs(radius)});
    const float r = boxReach + std::fabs(radius) + slack(magnitude);
    return std::fabs(p.x - center.x) > r || std::fabs(p.y - center.y) > r;
}

}  // namespace rf::broadphase
