#include "Bots/ArenaNavigation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

#include "TankSimulation/Geometry.hpp"
#include "TankSimulation/Precondition.hpp"

namespace rf {

namespace {

// The grid is at least this fine and has about this many points along the longer side.
constexpr float minimumSpacing = 4.0f;
constexpr float spacingPerSide = 0.015625f;  // 1/64
// Entering or leaving the graph tests sight to at most this many of the nearest nodes.
constexpr std::size_t nearestNodeCandidates = 16;

std::int64_t gridCount(float extent, float radius, float spacing) {
    const float quotient = (extent - (radius + radius)) / spacing;
    // A signed 64-bit integer holds -2^63 (as a float, -9.223372e18) but not 2^63; beyond
    // them the conversion is undefined.
    constexpr float limit = 9.223372e18f;
    RF_PRECONDITION(std::isfinite(quotient) && quotient >= -limit && quotient < limit,
                    "ArenaNavigation: grid count is not finite");
    return std::max(static_cast<std::int64_t>(quotient) + 1, std::int64_t{2});
}

bool hitsAny(const std::vector<OrientedBox>& boxes, Vec2 from, Vec2 to) {
    for (const OrientedBox& box : boxes) {
        if (box.segmentHit(from, to)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ArenaNavigation::ArenaNavigation(const Arena& arena, float radius)
    : arena_(arena), radius_(radius), sight_(arena, radius) {
    const Vec2 size = arena.size;
    const float r = radius;
    const float longer = size.x <= size.y ? size.y : size.x;
    const float spacing = std::max(longer * spacingPerSide, minimumSpacing);
    columns_ = gridCount(size.x, r, spacing);
    rows_ = gridCount(size.y, r, spacing);
    const std::int64_t nx = columns_;
    const std::int64_t ny = rows_;
    // Only a negative radius makes counts this large; their product must not overflow.
    std::int64_t pointCount = 0;
    RF_PRECONDITION(!__builtin_mul_overflow(nx, ny, &pointCount),
                    "ArenaNavigation: grid point count overflows");

    // The spacing fixes only the counts: the points span exactly from r inside one wall to
    // r inside the opposite one.
    const float stepX = (size.x - (r + r)) / static_cast<float>(nx - 1);
    const float stepY = (size.y - (r + r)) / static_cast<float>(ny - 1);
    const float x0 = -(size.x * 0.5f) + r;
    const float y0 = -(size.y * 0.5f) + r;

    std::vector<OrientedBox> inflated;
    inflated.reserve(arena.obstacles.size());
    for (const Obstacle& obstacle : arena.obstacles) {
        inflated.push_back(OrientedBox{
            obstacle.center, Vec2{r + (obstacle.size.x * 0.5f), r + (obstacle.size.z * 0.5f)},
            obstacle.yaw});
    }

    const auto count = static_cast<std::size_t>(pointCount);
    points_.reserve(count);
    std::vector<bool> open;
    open.reserve(count);
    for (std::int64_t iy = 0; iy < ny; ++iy) {
        for (std::int64_t ix = 0; ix < nx; ++ix) {
            const Vec2 point{x0 + (stepX * static_cast<float>(ix)),
                             y0 + (stepY * static_cast<float>(iy))};
            points_.push_back(point);
            // A zero-length segment hits a box exactly when the point lies in it, boundary
            // included.
            open.push_back(!hitsAny(inflated, point, point));
        }
    }

    links_.assign(count, {});
    const auto tryLink = [&](std::int64_t k, std::int64_t m) {
        const auto ku = static_cast<std::size_t>(k);
        const auto mu = static_cast<std::size_t>(m);
        if (open[mu] && !hitsAny(inflated, points_[ku], points_[mu])) {
            links_[ku].push_back(m);
            links_[mu].push_back(k);
        }
    };
    for (std::int64_t k = 0; k < pointCount; ++k) {
        if (!open[static_cast<std::size_t>(k)]) {
            continue;
        }
        const std::int64_t row = k / nx;
        const std::int64_t column = k - (row * nx);
        if (column < nx - 1) {
            tryLink(k, k + 1);
        }
        if (row < ny - 1) {
            tryLink(k, k + nx);
        }
    }
}

std::optional<std::int64_t> ArenaNavigation::nearestNode(Vec2 position) const {
    struct Candidate {
        float distance;
        std::int64_t index;
    };
    // Scratch kept per thread: its storage grows to the largest graph once and is reused.
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    candidates.reserve(points_.size());
    for (std::size_t k = 0; k < points_.size(); ++k) {
        if (links_[k].empty()) {
            continue;
        }
        const Vec2 q = points_[k];
        const float dx = q.x - position.x;
        const float dy = q.y - position.y;
        candidates.push_back({std::sqrt((dx * dx) + (dy * dy)), static_cast<std::int64_t>(k)});
    }
    // Ordering by (distance, index) gives the first places of a stable sort by distance.
    const std::size_t tested = std::min(candidates.size(), nearestNodeCandidates);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(tested),
                      candidates.end(), [](const Candidate& a, const Candidate& b) {
                          return a.distance < b.distance ||
                                 (!(b.distance < a.distance) && a.index < b.index);
                      });
    for (std::size_t i = 0; i < tested; ++i) {
        const Vec2 point = points_[static_cast<std::size_t>(candidates[i].index)];
        if (!sight_.blocked(position, point, radius_)) {
            return candidates[i].index;
        }
    }
    return std::nullopt;
}

std::vector<Vec2> ArenaNavigation::route(Vec2 start, Vec2 target) const {
    std::vector<Vec2> path;
    route(start, target, path);
    return path;
}

void ArenaNavigation::route(Vec2 start, Vec2 target, std::vector<Vec2>& into) const {
    into.clear();
    const std::optional<std::int64_t> entry = nearestNode(start);
    if (!entry) {
        return;
    }
    const std::optional<std::int64_t> exit = nearestNode(target);
    if (!exit) {
        return;
    }
    const auto s = static_cast<std::size_t>(*entry);
    const auto g = static_cast<std::size_t>(*exit);

    // Breadth-first search over scratch kept per thread, reused from plan to plan.
    thread_local std::vector<std::int64_t> parent;
    thread_local std::vector<std::size_t> queue;
    parent.assign(points_.size(), -1);
    parent[s] = *entry;
    queue.clear();
    queue.reserve(points_.size());
    queue.push_back(s);
    std::size_t head = 0;
    while (parent[g] == -1 && head < queue.size()) {
        const std::size_t node = queue[head];
        ++head;
        for (const std::int64_t m : links_[node]) {
            const auto mu = static_cast<std::size_t>(m);
            if (parent[mu] == -1) {
                parent[mu] = static_cast<std::int64_t>(node);
                queue.push_back(mu);
            }
        }
    }
    if (parent[g] == -1) {
        return;
    }

    into.push_back(target);
    for (std::size_t n = g; n != s; n = static_cast<std::size_t>(parent[n])) {
        into.push_back(points_[n]);
    }
    into.push_back(points_[s]);
    std::reverse(into.begin(), into.end());
}

bool ArenaNavigation::operator==(const ArenaNavigation& other) const {
    return arena_ == other.arena_ && radius_ == other.radius_ && points_ == other.points_ &&
           links_ == other.links_;
}

namespace {

// The live entry built for this arena and number, or a new one; expired entries are dropped.
template <typename Built>
std::shared_ptr<const Built> sharedFor(std::vector<std::weak_ptr<const Built>>& entries,
                                       const Arena& arena, float number,
                                       float (Built::*numberOf)() const) {
    std::erase_if(entries, [](const auto& entry) { return entry.expired(); });
    for (const auto& weak : entries) {
        auto entry = weak.lock();
        // The same test by which a bot judges what it holds stale.
        if (entry && ((*entry).*numberOf)() == number && entry->arena() == arena) {
            return entry;
        }
    }
    auto entry = std::make_shared<const Built>(arena, number);
    entries.push_back(entry);
    return entry;
}

}  // namespace

std::shared_ptr<const ArenaNavigation> ArenaNavigationCache::graph(const Arena& arena,
                                                                   float radius) {
    return sharedFor(graphs_, arena, radius, &ArenaNavigation::radius);
}

std::shared_ptr<const ObstacleIndex> ArenaNavigationCache::obstacleIndex(const Arena& arena,
                                                                         float maxPadding) {
    return sharedFor(indices_, arena, maxPadding, &ObstacleIndex::maxPadding);
}

}  // namespace rf
