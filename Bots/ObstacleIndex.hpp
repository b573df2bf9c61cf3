#pragma once

// Answers "does this segment meet a wall or a grown obstacle?" exactly as Arena::raycast
// would, but tests only the obstacles filed in the grid cells the segment's bounds touch.
// Bots ask this yes-or-no question about a dozen times per command; on the largest arena
// a full raycast visits 105 obstacles each time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TankSimulation/Arena.hpp"
#include "TankSimulation/Vector.hpp"

namespace rf {

class ObstacleIndex final {
public:
    // Serves every padding up to `maxPadding`.
    ObstacleIndex(const Arena& arena, float maxPadding);

    const Arena& arena() const { return arena_; }
    float maxPadding() const { return maxPadding_; }

    // The same as arena().raycast(from, to, padding).has_value().
    bool blocked(Vec2 from, Vec2 to, float padding) const;

private:
    // Queries mark the obstacles they have tested in a fixed bitset on the stack; arenas with
    // more obstacles (the wire carries at most 255) take the full raycast.
    static constexpr std::size_t maxIndexedObstacles = 256;

    // The cell of a coordinate within the coordinate bound, clamped to the grid.
    std::int64_t cellColumn(float x) const;
    std::int64_t cellRow(float y) const;

    Arena arena_;
    float maxPadding_;
    // Segments with a coordinate beyond this take the full raycast; within it the cells'
    // margins cover every rounding slack of the exact box test.
    float coordinateBound_ = 0.0f;
    Vec2 origin_;
    float cellSize_ = 1.0f;
    std::int64_t columns_ = 0;
    std::int64_t rows_ = 0;
    // Per cell, the indices of the obstacles whose grown footprint may reach into it.
    std::vector<std::vector<std::uint32_t>> cells_;
};

}  // namespace rf
