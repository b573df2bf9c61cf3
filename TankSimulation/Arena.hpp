#pragma once

// The playing field: a walled rectangle centred on the origin, the obstacles in it and the
// points where tanks enter. In the simulation every obstacle is the box over its footprint;
// shape and height matter only for drawing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "TankSimulation/Geometry.hpp"
#include "TankSimulation/Vector.hpp"

namespace rf {

struct SpawnPoint {
    Vec2 position;
    float heading = 0.0f;

    bool operator==(const SpawnPoint&) const = default;
};

struct Obstacle {
    enum class Shape { box, ramp, pyramid };

    std::int64_t id = 0;
    Shape shape = Shape::box;
    Vec2 center;
    Vec3 size;  // x: width, y: HEIGHT, z: depth
    float yaw = 0.0f;

    // The box over the base, half extents (width/2, depth/2); every collision uses it.
    OrientedBox footprint() const { return {center, {size.x * 0.5f, size.z * 0.5f}, yaw}; }

    bool operator==(const Obstacle&) const = default;
};

std::string_view rawValue(Obstacle::Shape shape);
std::optional<Obstacle::Shape> obstacleShapeFromRawValue(std::string_view raw);

// The three sizes of generated arena.
struct ArenaSize {
    enum Value { small, medium, large };
    Value value = small;

    constexpr ArenaSize() = default;
    constexpr ArenaSize(Value v) : value(v) {}

    static const std::array<ArenaSize, 3> allCases;

    std::string_view rawValue() const;  // also its identity
    std::string_view id() const { return rawValue(); }
    std::string_view displayName() const;
    static std::optional<ArenaSize> fromRawValue(std::string_view raw);

    bool operator==(const ArenaSize&) const = default;
};

inline constexpr std::array<ArenaSize, 3> ArenaSize::allCases{ArenaSize::small, ArenaSize::medium,
                                                              ArenaSize::large};

struct Arena {
    struct Clamped {
        Vec2 position;
        std::optional<Vec2> normal;  // the inward normal of the last wall that corrected it

        bool operator==(const Clamped&) const = default;
    };

    Vec2 size;  // full extents: the walls stand at +-size/2
    float wallHeight = 0.0f;
    std::vector<Obstacle> obstacles;  // queries visit them in this order
    std::vector<SpawnPoint> spawnPoints;

    Arena() = default;
    Arena(Vec2 size, float wallHeight, std::vector<Obstacle> obstacles,
          std::vector<SpawnPoint> spawnPoints)
        : size(size),
          wallHeight(wallHeight),
          obstacles(std::move(obstacles)),
          spawnPoints(std::move(spawnPoints)) {}
    // A generated arena: a grid of cells with doorways, an obstacle per cell and a spawn
    // point near each corner. Deterministic, no random input.
    explicit Arena(ArenaSize size);

    // The built-in 60 by 60 arena, built once.
    static const Arena& standard();

    Vec2 halfSize() const { return size * 0.5f; }
    Clamped clampInside(Vec2 position, float radius) const;
    // Where a -> b first crosses a wall moving outward.
    std::optional<SegmentHit> wallHit(Vec2 from, Vec2 to) const;
    // The nearest wall or obstacle that a -> b meets, walls moved in and obstacles grown by
    // the padding; walls win ties over obstacles, earlier obstacles over later ones.
    std::optional<SegmentHit> raycast(Vec2 from, Vec2 to, float padding) const;

    bool operator==(const Arena&) const = default;
};

}  // namespace rf

// Sizes hash by their case, in step with their equality.
template <>
struct std::hash<rf::ArenaSize> {
    std::size_t operator()(rf::ArenaSize size) const noexcept {
        return std::hash<int>{}(static_cast<int>(size.value));
    }
};
