#pragma once

// The three collision questions of the ground plane: where a segment first enters a
// rotated rectangle, where it first enters a circle, and how far a circle must move to
// leave a rectangle. Pure, allocation-free, single precision in the order written.

#include <optional>

#include "TankSimulation/Vector.hpp"

namespace rf {

struct SegmentHit {
    float t = 0.0f;  // fraction of the way from the start to the end, in [0, 1]
    Vec2 point;
    // Unit normal of the surface hit, pointing back toward where the segment came from;
    // (0, 0) for a segment starting inside that has no length to give a direction.
    Vec2 normal;

    bool operator==(const SegmentHit&) const = default;
};

// A rotated rectangle on the ground plane; closed (its boundary belongs to it).
struct OrientedBox {
    Vec2 center;
    Vec2 halfExtents;
    float yaw = 0.0f;

    Vec2 localPoint(Vec2 world) const;
    Vec2 localVector(Vec2 world) const;
    Vec2 worldPoint(Vec2 local) const;
    Vec2 worldVector(Vec2 local) const;
    OrientedBox expanded(float margin) const;

    std::optional<SegmentHit> segmentHit(Vec2 from, Vec2 to) const;
    std::optional<Vec2> pushOut(Vec2 center, float radius) const;

    bool operator==(const OrientedBox&) const = default;
};

std::optional<SegmentHit> segmentHitCircle(Vec2 from, Vec2 to, Vec2 center, float radius);

}  // namespace rf
