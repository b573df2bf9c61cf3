#pragma once

// The waypoint graph of one arena for one clearance radius: a regular grid of points over
// the arena, less the points a tank of that radius cannot stand on, with neighbours linked
// where a tank can drive straight from one to the other. Bots that cannot see their target
// route over it.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Bots/ObstacleIndex.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/Vector.hpp"

namespace rf {

class ArenaNavigation final {
public:
    // Builds the graph, in time proportional to points x obstacles. An arena whose grid
    // counts are not finite stops the process.
    ArenaNavigation(const Arena& arena, float radius);

    const Arena& arena() const { return arena_; }
    float radius() const { return radius_; }
    // Every grid point, blocked ones included, with index iy * columns + ix.
    const std::vector<Vec2>& points() const { return points_; }
    // Per point, the linked neighbours in the order lower, left, right, upper; empty for a
    // blocked point.
    const std::vector<std::vector<std::int64_t>>& links() const { return links_; }
    std::int64_t columns() const { return columns_; }
    std::int64_t rows() const { return rows_; }

    // The node through which a tank at `position` enters or leaves the graph: the first of
    // the nearest linked nodes that it can see, or none.
    std::optional<std::int64_t> nearestNode(Vec2 position) const;

    // The waypoints from `start` to `target`, ending with the target itself; empty when no
    // route exists.
    std::vector<Vec2> route(Vec2 start, Vec2 target) const;
    // The same route written into `into`, whose storage is reused: bots replan every
    // second and a half, and a steady match should not allocate for it.
    void route(Vec2 start, Vec2 target, std::vector<Vec2>& into) const;

    // Equality compares the arena, the radius, the points and the links.
    bool operator==(const ArenaNavigation& other) const;

private:
    Arena arena_;
    float radius_;
    std::vector<Vec2> points_;
    std::vector<std::vector<std::int64_t>> links_;
    // Derived from the arena and the radius, so they take no part in equality.
    std::int64_t columns_ = 0;
    std::int64_t rows_ = 0;
    // The arena's sight tests at this radius.
    ObstacleIndex sight_;
};

// Hands out one graph per arena and radius, and one obstacle index per arena and padding, so
// every bot of a match shares them instead of building its own. Both are immutable, so
// sharing cannot change what any bot does. Holds them weakly: each lives as long as a bot
// uses it. Main thread only.
class ArenaNavigationCache final {
public:
    std::shared_ptr<const ArenaNavigation> graph(const Arena& arena, float radius);
    std::shared_ptr<const ObstacleIndex> obstacleIndex(const Arena& arena, float maxPadding);

private:
    std::vector<std::weak_ptr<const ArenaNavigation>> graphs_;
    std::vector<std::weak_ptr<const ObstacleIndex>> indices_;
};

}  // namespace rf
