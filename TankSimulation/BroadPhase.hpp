#pragma once

// Cheap rejections in front of the exact box tests. A box is skipped only when the exact
// test certainly reports nothing for it, so every result and every event order is the same
// as without them: the margins below dwarf any rounding of the exact tests. NaN and
// infinities are never rejected; they go to the exact test, whatever it makes of them.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "TankSimulation/Arena.hpp"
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

// The bounds of every obstacle footprint of an arena, in the arena's order; rebuilt at the
// start of each step into storage that is kept, so that a step does not allocate.
class ObstacleBounds {
public:
    void rebuild(const std::vector<Obstacle>& obstacles) {
        minX_.clear();
        minY_.clear();
        maxX_.clear();
        maxY_.clear();
        for (const Obstacle& o : obstacles) {
            const Bounds b = boxBounds(o.center, o.footprint().halfExtents);
            minX_.push_back(b.minX);
            minY_.push_back(b.minY);
            maxX_.push_back(b.maxX);
            maxY_.push_back(b.maxY);
        }
    }

    // Whether obstacle i may meet the query; true for an unbounded query.
    bool mayMeet(std::size_t i, const std::optional<Bounds>& query) const {
        return !query || !query->separatedFrom({minX_[i], minY_[i], maxX_[i], maxY_[i]});
    }

    // Calls visit(i) for every obstacle that may meet the query, in ascending order. The
    // tests of 64 obstacles at a time are branch-free, which is what makes this cheap.
    template <typename Visit>
    void forEachCandidate(const std::optional<Bounds>& query, Visit visit) const {
        const std::size_t count = minX_.size();
        if (!query) {
            for (std::size_t i = 0; i < count; ++i) visit(i);
            return;
        }
        const Bounds q = *query;
        for (std::size_t base = 0; base < count; base += 64) {
            const std::size_t end = std::min(count, base + 64);
            std::uint64_t mask = 0;
            for (std::size_t i = base; i < end; ++i) {
                const std::uint64_t apart = static_cast<std::uint64_t>(q.maxX < minX_[i]) |
                                            static_cast<std::uint64_t>(maxX_[i] < q.minX) |
                                            static_cast<std::uint64_t>(q.maxY < minY_[i]) |
                                            static_cast<std::uint64_t>(maxY_[i] < q.minY);
                mask |= (apart ^ 1u) << (i - base);
            }
            while (mask != 0) {
                visit(base + static_cast<std::size_t>(std::countr_zero(mask)));
                mask &= mask - 1;
            }
        }
    }

private:
    std::vector<float> minX_;
    std::vector<float> minY_;
    std::vector<float> maxX_;
    std::vector<float> maxY_;
};

}  // namespace rf::broadphase
