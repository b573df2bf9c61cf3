#pragma once

// The broad phase over an arena's obstacles: their bounds kept side by side, so that a whole
// group of them is rejected at once.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "TankSimulation/Arena.hpp"
#include "TankSimulation/BroadPhase.hpp"

namespace rf::broadphase {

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
