/*
 * Answers three collision questions in single precision: where a segment first enters a rotated
 * rectangle, where it first enters a circle, and how far a circle must move to leave a rectangle.
 * Each OrientedBox method builds a Frame, which takes the yaw's sine and cosine once from the
 * deterministic sincos. The Frame moves the inputs into the box's axis-aligned local frame, where
 * the tests reduce to slab and clamp tests, and rotates the resulting normal or push back to world
 * axes. Nothing is shared between calls; each call builds its own frame.
 */
#include "TankSimulation/Geometry.hpp"

#include <cmath>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/DeterministicMath.hpp"

namespace rf {
namespace {

constexpr float geometryParallelEpsilon = 1e-8f;
constexpr float degenerateSegmentLengthSquared = 1e-12f;

// The local frame of a box, with the sine and cosine of its yaw computed once.
struct Frame {
    Vec2 center;
    float s;
    float c;

    explicit Frame(const OrientedBox& box) : center(box.center) {
        const dmath::SinCos sc = dmath::sincos(box.yaw);
        s = sc.sin;
        c = sc.cos;
    }
    // Rotates by minus the yaw. With yaw pi/2 (s = 1, c = 0), world (1, 0) becomes local (0, -1),
    // and worldVector turns (0, -1) back into (1, 0).
    Vec2 localVector(Vec2 d) const { return {(d.x * c) + (d.y * s), (d.y * c) - (d.x * s)}; }
    Vec2 localPoint(Vec2 p) const { return localVector(p - center); }
    Vec2 worldVector(Vec2 q) const { return {(q.x * c) - (q.y * s), (q.y * c) + (q.x * s)}; }
    Vec2 worldPoint(Vec2 q) const {
        const Vec2 v = worldVector(q);
        return {center.x + v.x, center.y + v.y};
    }
};

// Where a line crosses the two faces of one axis: t1 at -h, t2 at +h, and the two ordered.
struct Slab {
    float t1;
    float t2;
    float tmin;
    float tmax;
};

// A zero direction is never passed here, because callers take the parallel branch first. With h =
// 1, start = -3 and direction = 4, t1 = 0.5 and t2 = 1.0, so the line enters at t = 0.5 through
// the -h face.
Slab slab(float h, float start, float direction) {
    const float t1 = ((-h) - start) / direction;
    const float t2 = (h - start) / direction;
    return {t1, t2, t2 < t1 ? t2 : t1, t2 < t1 ? t1 : t2};
}

Vec2 negated(Vec2 v) { return {0.0f - v.x, 0.0f - v.y}; }

}  // namespace

Vec2 OrientedBox::localPoint(Vec2 world) const { return Frame(*this).localPoint(world); }
Vec2 OrientedBox::localVector(Vec2 world) const { return Frame(*this).localVector(world); }
Vec2 OrientedBox::worldPoint(Vec2 local) const { return Frame(*this).worldPoint(local); }
Vec2 OrientedBox::worldVector(Vec2 local) const { return Frame(*this).worldVector(local); }

// The margin is added to both half extents, so a negative margin shrinks the box. Center and yaw
// are unchanged.
OrientedBox OrientedBox::expanded(float margin) const {
    return {center, {halfExtents.x + margin, halfExtents.y + margin}, yaw};
}

std::optional<SegmentHit> OrientedBox::segmentHit(Vec2 from, Vec2 to) const {
    const Frame frame(*this);
    const Vec2 h = halfExtents;
    const Vec2 l0 = frame.localPoint(from);
    const Vec2 l1 = frame.localPoint(to);
    // The difference of the local ends, not the local form of to - from: both ends must
    // round the same way wherever this runs.
    const Vec2 dl = l1 - l0;

    float tEnter = 0.0f;
    float tExit = 1.0f;
    Vec2 n{0.0f, 0.0f};

    // A segment parallel to this axis never crosses its faces. It misses if it lies outside the
    // slab, and otherwise leaves the interval [tEnter, tExit] untouched.
    if (std::fabs(dl.x) < geometryParallelEpsilon) {
        if (h.x < std::fabs(l0.x)) return std::nullopt;
    } else {
        const auto [t1, t2, tmin, tmax] = slab(h.x, l0.x, dl.x);
        // Only an entry after the start gives a face. If tmin <= 0, the start already lies inside
        // this slab. When t1 > t2 the line comes from the +h side, so the normal points to +x,
        // back toward the start.
        if (tmin > 0.0f) n = t1 > t2 ? Vec2{1.0f, 0.0f} : Vec2{-1.0f, 0.0f};
        tEnter = tmin > 0.0f ? tmin : 0.0f;
        tExit = tmax < 1.0f ? tmax : 1.0f;
        if (tExit < tEnter) return std::nullopt;
    }

    if (std::fabs(dl.y) < geometryParallelEpsilon) {
        if (h.y < std::fabs(l0.y)) return std::nullopt;
    } else {
        const auto [t1, t2, tmin, tmax] = slab(h.y, l0.y, dl.y);
        const float oldEnter = tEnter;
        if (tEnter < tmin) tEnter = tmin;
        if (tmax < tExit) tExit = tmax;
        if (tExit < tEnter) return std::nullopt;
        // Strictly later only: on equal entry times the x face's normal stands.
        if (tmin > oldEnter) n = t1 > t2 ? Vec2{0.0f, 1.0f} : Vec2{0.0f, -1.0f};
    }

    // No face was entered after t = 0, so the start is inside or on the box. The hit is reported
    // at t = 0, with a normal opposite to the direction of travel.
    if (n.x == 0.0f && n.y == 0.0f) {
        return SegmentHit{0.0f, from, negated(normalized(to - from))};
    }
    const float t = tEnter;
    // The point is taken from the world ends rather than mapped back from local coordinates, so it
    // lies exactly on the given segment.
    const Vec2 point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    return SegmentHit{t, point, frame.worldVector(n)};
}

std::optional<Vec2> OrientedBox::pushOut(Vec2 circleCenter, float radius) const {
    const Frame frame(*this);
    const Vec2 h = halfExtents;
    const float r = radius;
    const Vec2 q = frame.localPoint(circleCenter);
    // k is the point of the box nearest the circle center. It equals q when the center is inside.
    const Vec2 k{std::min(std::max(q.x, -h.x), h.x), std::min(std::max(q.y, -h.y), h.y)};
    const Vec2 delta = q - k;
    const float d = length(delta);

    Vec2 push;
    if (d > 1e-6f) {
        // Center outside: the push runs along delta by the overlap r - d. With h = (1, 1), q =
        // (1.5, 0) and r = 1, k = (1, 0), d = 0.5, and the push is (0.5, 0). Touching exactly (d
        // == r) needs no push.
        if (d >= r) return std::nullopt;
        const float rest = r - d;
        push = {(delta.x / d) * rest, (delta.y / d) * rest};
    } else {
        // Center inside: px and py are the depths to the nearest x and y faces. The push goes
        // along the shallower axis by r plus that depth, so the circle ends tangent to that face.
        // With h = (2, 1), q = (1.5, 0.2) and r = 0.5, px = 0.5 and py = 0.8, so the push is (1.0,
        // 0). A tie goes along x, and a zero coordinate pushes positive.
        const float px = h.x - std::fabs(q.x);
        const float py = h.y - std::fabs(q.y);
        if (px > py) {
            push = {0.0f, q.y >= 0.0f ? r + py : -(r + py)};
        } else {
            push = {q.x >= 0.0f ? r + px : -(r + px), 0.0f};
        }
    }
    return frame.worldVector(push);
}

std::optional<SegmentHit> segmentHitCircle(Vec2 from, Vec2 to, Vec2 center, float radius) {
    const float r = radius;
    const Vec2 d = to - from;
    const Vec2 f = from - center;
    // k is the start's squared distance from the center minus r squared. A value of zero or less
    // means the start is inside or on the circle, which counts as a hit at t = 0.
    const float k = ((f.x * f.x) + (f.y * f.y)) - (r * r);
    const float dd = (d.x * d.x) + (d.y * d.y);

    if (k <= 0.0f) return SegmentHit{0.0f, from, negated(normalized(d))};
    // The negated comparisons also turn away NaN, which a plain opposite test would let through.
    if (!(dd > degenerateSegmentLengthSquared)) return std::nullopt;

    const float dot = (d.x * f.x) + (d.y * f.y);
    const float beta = dot + dot;
    const float disc = (beta * beta) + ((dd * (-4.0f)) * k);
    if (!(disc >= 0.0f)) return std::nullopt;
    // This solves dd t^2 + 2 dot t + k = 0 for the smaller root, the entry. From (-3, 0) to (3, 0)
    // against the unit circle at the origin: k = 8, dd = 36, beta = -36, disc = 144, t = (36 - 12)
    // / 72 = 1/3, point (-1, 0), normal (-1, 0).
    const float t = ((-beta) - std::sqrt(disc)) / (dd + dd);
    if (!(t >= 0.0f && t <= 1.0f)) return std::nullopt;
    const Vec2 point{from.x + d.x * t, from.y + d.y * t};
    return SegmentHit{t, point, normalized(point - center)};
}

}  // namespace rf
