#include "Bots/ObstacleIndex.hpp"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>

#include "TankSimulation/BroadPhase.hpp"
#include "TankSimulation/Geometry.hpp"

namespace rf {

namespace {

// About one probe long: a probe's bounds touch at most four cells.
constexpr float targetCellSize = 8.0f;
// Arenas reaching farther out are not indexed, which keeps every cell computation far from
// overflowing.
constexpr float maxCoordinateBound = 1e7f;
// Room beyond the arena and its obstacles for segments that start or end outside.
constexpr float coordinateRoom = 100.0f;
// The most cells per side, so that a huge arena (one a host sent to a client's autoplay bot,
// say) keeps the grid and its lists small: at most 4096 cells, each listing each obstacle once.
constexpr std::int64_t maxCellsPerSide = 64;

OrientedBox grownFootprint(const Obstacle& obstacle, float padding) {
    // Built exactly as the raycast builds it.
    OrientedBox box = obstacle.footprint();
    if (padding > 0.0f) {
        box.halfExtents = {padding + obstacle.size.x * 0.5f, padding + obstacle.size.z * 0.5f};
    }
    return box;
}

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

ObstacleIndex::ObstacleIndex(const Arena& arena, float maxPadding)
    : arena_(arena), maxPadding_(maxPadding) {
    const float padding = std::max(maxPadding, 0.0f);
    Vec2 low{-std::fabs(arena.size.x) * 0.5f, -std::fabs(arena.size.y) * 0.5f};
    Vec2 high{-low.x, -low.y};
    std::vector<float> reaches;
    reaches.reserve(arena.obstacles.size());
    bool usable = std::isfinite(padding) && finite(low);
    for (const Obstacle& obstacle : arena.obstacles) {
        const float reach = broadphase::reach(grownFootprint(obstacle, padding).halfExtents);
        reaches.push_back(reach);
        usable = usable && std::isfinite(reach) && finite(obstacle.center);
        low = {std::min(low.x, obstacle.center.x - reach),
               std::min(low.y, obstacle.center.y - reach)};
        high = {std::max(high.x, obstacle.center.x + reach),
                std::max(high.y, obstacle.center.y + reach)};
    }
    const float bound =
        std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(high.x), std::fabs(high.y)}) +
        coordinateRoom;
    if (!usable || !(bound < maxCoordinateBound)) {
        return;  // coordinateBound_ 0 with no cells: every query takes the full raycast
    }
    coordinateBound_ = bound;
    // The exact test never reports a hit farther than its rounding slack from the box.
    const float margin = broadphase::slack(coordinateBound_) + 1.0f;
    low = {low.x - margin, low.y - margin};
    high = {high.x + margin, high.y + margin};

    const auto cellsFor = [](float extent) {
        const float wanted = std::min(extent / targetCellSize, static_cast<float>(maxCellsPerSide));
        return std::clamp(static_cast<std::int64_t>(wanted) + 1, std::int64_t{1}, maxCellsPerSide);
    };
    columns_ = cellsFor(high.x - low.x);
    rows_ = cellsFor(high.y - low.y);
    cellSize_ = std::max((high.x - low.x) / static_cast<float>(columns_),
                         (high.y - low.y) / static_cast<float>(rows_));
    origin_ = low;
    cells_.assign(static_cast<std::size_t>(columns_ * rows_), {});

    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        const Vec2 c = arena.obstacles[i].center;
        const float r = reaches[i] + margin;
        for (std::int64_t y = cellRow(c.y - r); y <= cellRow(c.y + r); ++y) {
            for (std::int64_t x = cellColumn(c.x - r); x <= cellColumn(c.x + r); ++x) {
                cells_[static_cast<std::size_t>(y * columns_ + x)].push_back(
                    static_cast<std::uint32_t>(i));
            }
        }
    }
}

std::int64_t ObstacleIndex::cellColumn(float x) const {
    return std::clamp(static_cast<std::int64_t>((x - origin_.x) / cellSize_), std::int64_t{0},
                      columns_ - 1);
}

std::int64_t ObstacleIndex::cellRow(float y) const {
    return std::clamp(static_cast<std::int64_t>((y - origin_.y) / cellSize_), std::int64_t{0},
                      rows_ - 1);
}

bool ObstacleIndex::blocked(Vec2 from, Vec2 to, float padding) const {
    const bool indexed = !cells_.empty() && arena_.obstacles.size() <= maxIndexedObstacles &&
                         padding <= maxPadding_ && finite(from) && finite(to) &&
                         std::fabs(from.x) <= coordinateBound_ &&
                         std::fabs(from.y) <= coordinateBound_ &&
                         std::fabs(to.x) <= coordinateBound_ && std::fabs(to.y) <= coordinateBound_;
    if (!indexed) {
        return arena_.raycast(from, to, padding).has_value();
    }

    Arena walls;
    walls.size = padding > 0.0f ? Vec2{arena_.size.x - (padding + padding),
                                       arena_.size.y - (padding + padding)}
                                : arena_.size;
    if (walls.wallHit(from, to)) {
        return true;
    }

    // Walk the segment in pieces no longer than a cell, testing the obstacles filed in the
    // cells around each piece, each obstacle once. The pieces' rounding is far inside the
    // margin the obstacles were filed with.
    std::bitset<maxIndexedObstacles> tested;
    const Vec2 d = to - from;
    const float span = std::max(std::fabs(d.x), std::fabs(d.y));
    const auto pieces = static_cast<std::int64_t>(span / cellSize_) + 1;
    Vec2 start = from;
    for (std::int64_t k = 1; k <= pieces; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(pieces);
        const Vec2 end = k == pieces ? to : Vec2{from.x + d.x * t, from.y + d.y * t};
        const std::int64_t x0 = cellColumn(std::min(start.x, end.x));
        const std::int64_t x1 = cellColumn(std::max(start.x, end.x));
        const std::int64_t y0 = cellRow(std::min(start.y, end.y));
        const std::int64_t y1 = cellRow(std::max(start.y, end.y));
        for (std::int64_t y = y0; y <= y1; ++y) {
            for (std::int64_t x = x0; x <= x1; ++x) {
                for (const std::uint32_t i : cells_[static_cast<std::size_t>(y * columns_ + x)]) {
                    if (tested[i]) {
                        continue;
                    }
                    tested[i] = true;
                    const OrientedBox box = grownFootprint(arena_.obstacles[i], padding);
                    if (!broadphase::segmentMissesBox(from, to, box.center,
                                                      broadphase::reach(box.halfExtents)) &&
                        box.segmentHit(from, to)) {
                        return true;
                    }
                }
            }
        }
        start = end;
    }
    return false;
}

}  // namespace rf
