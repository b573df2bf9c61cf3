/*
 * Builds arenas, either the fixed standard layout or a grid generated for one of three sizes, and
 * answers the geometric queries the simulation makes of them. clampInside keeps a circle inside
 * the outer walls, wallHit finds the first outward wall crossing of a segment, and raycast adds
 * every obstacle's footprint box to that search. In raycast, broadphase::segmentMissesBox drops
 * boxes the segment cannot reach before the exact OrientedBox::segmentHit runs. Shapes and sizes
 * turn into raw strings and back by scanning all their cases.
 */
#include "TankSimulation/Arena.hpp"

#include <bit>
#include <cmath>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/BroadPhase.hpp"

namespace rf {
namespace {

constexpr float parallelEpsilon = 1e-8f;

// The rectangle is centred on the origin, and only the wall the segment heads toward on each axis
// is tested, so a segment coming in from beyond a wall never hits that wall. With size (60, 60), a
// (0, 0) and b (40, 0), t = 30 / 40 = 0.75, the point is (30, 0) and the normal is (-1, 0).
std::optional<SegmentHit> wallHitInRectangle(Vec2 size, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const float hx = 0.5f * size.x;
    const float hy = 0.5f * size.y;
    std::optional<SegmentHit> best;
    auto consider = [&](float t, Vec2 normal) {
        // Written as a negation so that a NaN t is rejected as well.
        if (!(t >= 0.0f && t <= 1.0f)) return;
        // Strictly smaller only: at a corner the x wall, examined first, wins a tie.
        if (best && !(t < best->t)) return;
        best = SegmentHit{t, {a.x + d.x * t, a.y + d.y * t}, normal};
    };
    // An axis with almost no motion is skipped rather than dividing by a near-zero component.
    if (std::fabs(d.x) > parallelEpsilon) {
        if (d.x < 0.0f) consider(((-hx) - a.x) / d.x, {1.0f, 0.0f});
        if (d.x > 0.0f) consider((hx - a.x) / d.x, {-1.0f, 0.0f});
    }
    if (std::fabs(d.y) > parallelEpsilon) {
        if (d.y < 0.0f) consider(((-hy) - a.y) / d.y, {0.0f, 1.0f});
        if (d.y > 0.0f) consider((hy - a.y) / d.y, {0.0f, -1.0f});
    }
    return best;
}

Obstacle box(std::int64_t id, Vec2 center, Vec3 size, float yaw) {
    return {id, Obstacle::Shape::box, center, size, yaw};
}

Arena makeStandardArena() {
    using Shape = Obstacle::Shape;
    const float quarter = std::bit_cast<float>(0x3FC90FDAu);
    return Arena(
        {60.0f, 60.0f}, 4.0f,
        {
            box(1, {-14.0f, 6.0f}, {8.0f, 6.0f, 6.0f}, 0.0f),
            box(2, {10.0f, -2.0f}, {6.0f, 7.0f, 6.0f}, std::bit_cast<float>(0x3E99999Au)),
            box(3, {8.0f, 12.0f}, {14.0f, 5.0f, 3.0f}, 0.0f),
            {4, Shape::ramp, {-2.0f, -6.0f}, {6.0f, 5.0f, 8.0f}, 0.0f},
            {5, Shape::pyramid, {18.0f, 16.0f}, {7.0f, 9.0f, 7.0f}, 0.0f},
            box(6, {-18.0f, -16.0f}, {5.0f, 6.0f, 5.0f}, -0.5f),
            box(7, {16.0f, -18.0f}, {6.0f, 5.5f, 10.0f}, std::bit_cast<float>(0x3F4CCCCDu)),
            {8, Shape::pyramid, {-10.0f, -22.0f}, {5.0f, 8.0f, 5.0f}, 0.0f},
            box(9, {0.0f, -20.0f}, {10.0f, 6.0f, 3.0f}, 0.0f),
            {10,
             Shape::ramp,
             {-22.0f, 18.0f},
             {5.0f, 4.5f, 7.0f},
             std::bit_cast<float>(0x3F99999Au)},
        },
        {
            {{0.0f, 22.0f}, 0.0f},
            {{-20.0f, -4.0f}, quarter},
            {{22.0f, 4.0f}, -quarter},
            {{6.0f, -24.0f}, Angle::pi},
        });
}

struct SizeFigures {
    float side;
    int cellsPerSide;
};

SizeFigures figures(ArenaSize size) {
    switch (size.value) {
    case ArenaSize::small:
        return {90.0f, 3};
    case ArenaSize::medium:
        return {120.0f, 4};
    case ArenaSize::large:
        return {160.0f, 5};
    }
    // Reached only for a value outside the enumerators; it falls back to the small figures.
    return {90.0f, 3};
}

}  // namespace

std::string_view rawValue(Obstacle::Shape shape) {
    switch (shape) {
    case Obstacle::Shape::box:
        return "box";
    case Obstacle::Shape::ramp:
        return "ramp";
    case Obstacle::Shape::pyramid:
        return "pyramid";
    }
    return "box";
}

// Scans every shape through rawValue, so the two functions always round-trip; an unknown string
// gives nullopt.
std::optional<Obstacle::Shape> obstacleShapeFromRawValue(std::string_view raw) {
    for (auto shape : {Obstacle::Shape::box, Obstacle::Shape::ramp, Obstacle::Shape::pyramid}) {
        if (rawValue(shape) == raw) return shape;
    }
    return std::nullopt;
}

std::string_view ArenaSize::rawValue() const {
    switch (value) {
    case small:
        return "small";
    case medium:
        return "medium";
    case large:
        return "large";
    }
    return "small";
}

std::string_view ArenaSize::displayName() const {
    switch (value) {
    case small:
        return "Small";
    case medium:
        return "Medium";
    case large:
        return "Large";
    }
    return "Small";
}

std::optional<ArenaSize> ArenaSize::fromRawValue(std::string_view raw) {
    for (ArenaSize size : allCases) {
        if (size.rawValue() == raw) return size;
    }
    return std::nullopt;
}

Arena::Arena(ArenaSize arenaSize) {
    using Shape = Obstacle::Shape;
    const SizeFigures fig = figures(arenaSize);
    const float side = fig.side;
    const int n = fig.cellsPerSide;
    // c is the cell side and h the half side; medium gives c = 30 and h = 60.
    const float c = side / static_cast<float>(n);
    const float h = side * 0.5f;

    // There are n - 1 inner lines per axis, each with n cells and 4 pieces per cell, plus one
    // obstacle per cell; reserving avoids reallocation during append.
    const std::size_t wallPieces = static_cast<std::size_t>(4 * n * (n - 1));
    obstacles.reserve(wallPieces + static_cast<std::size_t>(n * n));
    auto append = [&](Shape shape, Vec2 center, Vec3 size, float yaw) {
        // Ids run from 1 in append order, so wall pieces come before cell obstacles and are
        // visited first by raycast.
        const auto id = static_cast<std::int64_t>(obstacles.size()) + 1;
        obstacles.push_back({id, shape, center, size, yaw});
    };

    // Wall pieces on the inner grid lines, one doorway 11 wide in every cell side; the
    // doorway sits at 0.36 or 0.64 of the side, alternating from cell to cell and line to line.
    for (int i = 1; i <= n - 1; ++i) {
        for (int j = 0; j <= n - 1; ++j) {
            const float g = (c * static_cast<float>(i)) - h;
            const float s = (c * static_cast<float>(j)) - h;
            // Alternating on i + j makes doorways zigzag from cell to cell and from line to line.
            const float f = (i + j) % 2 == 0 ? 0.36f : 0.64f;
            const float gc = c * f;
            // Piece A runs from s to the doorway's near edge gc - 5.5, and piece B from gc + 5.5
            // to the end of the cell. With c = 30 and f = 0.36, gc = 10.8, lengthA = 5.3 centred
            // at s + 2.65, and lengthB = 13.7 centred at s + 23.15.
            const float lengthA = gc + (-5.5f);
            const float a = s + (lengthA * 0.5f);
            const float e = gc + 5.5f;
            const float lengthB = c - e;
            const float b = s + (e + (lengthB * 0.5f));
            // Each pair swaps the coordinates to place one piece on the vertical line x = g and
            // one on the horizontal line y = g. The long side goes in size.z (depth) or size.x
            // accordingly.
            append(Shape::box, {g, a}, {1.6f, 6.0f, lengthA}, 0.0f);
            append(Shape::box, {a, g}, {lengthA, 6.0f, 1.6f}, 0.0f);
            append(Shape::box, {g, b}, {1.6f, 6.0f, lengthB}, 0.0f);
            append(Shape::box, {b, g}, {lengthB, 6.0f, 1.6f}, 0.0f);
        }
    }

    // One obstacle in the middle of every cell.
    constexpr Shape cellShapes[3] = {Shape::box, Shape::pyramid, Shape::ramp};
    for (int r = 0; r <= n - 1; ++r) {
        for (int q = 0; q <= n - 1; ++q) {
            const Vec2 center{(c * (static_cast<float>(q) + 0.5f)) - h,
                              (c * (static_cast<float>(r) + 0.5f)) - h};
            // Shapes cycle along diagonals; pyramids are taller (8 against 5) with the same
            // footprint.
            const Shape shape = cellShapes[(r + q) % 3];
            const Vec3 size =
                shape == Shape::pyramid ? Vec3{6.0f, 8.0f, 6.0f} : Vec3{6.0f, 5.0f, 6.0f};
            // Every other cell is turned by 0.35 in a checkerboard.
            const float yaw = static_cast<float>((r + q) % 2) * 0.35f;
            append(shape, center, size, yaw);
        }
    }

    // Spawns sit 7 in from each corner on both axes; a small arena (h = 45) puts them at +-38.
    const float p = h + (-7.0f);
    const float quarter = std::bit_cast<float>(0x3FC90FDAu);
    spawnPoints = {
        {{-p, p}, 0.0f},
        {{p, -p}, Angle::pi},
        {{p, p}, -quarter},
        {{-p, -p}, quarter},
    };
    // this-> is needed because the constructor parameter named size hides the member.
    this->size = {side, side};
    wallHeight = 4.0f;
}

const Arena& Arena::standard() {
    // A function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe.
    static const Arena arena = makeStandardArena();
    return arena;
}

// The allowed box shrinks by radius on every side. The y checks run after the x checks, so at a
// corner the returned normal is the y wall's.
Arena::Clamped Arena::clampInside(Vec2 position, float radius) const {
    const float maxX = 0.5f * size.x - radius;
    const float minX = -maxX;
    const float maxY = 0.5f * size.y - radius;
    const float minY = -maxY;
    Clamped result{position, std::nullopt};
    if (result.position.x < minX) {
        result.position.x = minX;
        result.normal = Vec2{1.0f, 0.0f};
    }
    if (result.position.x > maxX) {
        result.position.x = maxX;
        result.normal = Vec2{-1.0f, 0.0f};
    }
    if (result.position.y < minY) {
        result.position.y = minY;
        result.normal = Vec2{0.0f, 1.0f};
    }
    if (result.position.y > maxY) {
        result.position.y = maxY;
        result.normal = Vec2{0.0f, -1.0f};
    }
    return result;
}

std::optional<SegmentHit> Arena::wallHit(Vec2 from, Vec2 to) const {
    return wallHitInRectangle(size, from, to);
}

std::optional<SegmentHit> Arena::raycast(Vec2 from, Vec2 to, float padding) const {
    const float m = padding;
    // Padding moves every wall inward by m; zero or negative padding keeps the real walls.
    const Vec2 walls = m > 0.0f ? Vec2{size.x - (m + m), size.y - (m + m)} : size;
    std::optional<SegmentHit> best = wallHitInRectangle(walls, from, to);
    for (const Obstacle& obstacle : obstacles) {
        OrientedBox box = obstacle.footprint();
        // Padding grows the half extents from obstacle.size while keeping the footprint's centre
        // and yaw.
        if (m > 0.0f) box.halfExtents = {m + obstacle.size.x * 0.5f, m + obstacle.size.z * 0.5f};
        if (broadphase::segmentMissesBox(from, to, box.center, broadphase::reach(box.halfExtents)))
            continue;
        const std::optional<SegmentHit> hit = box.segmentHit(from, to);
        // The strict comparison keeps the first hit found on a tie, and the walls were tested
        // before any obstacle.
        if (hit && (!best || hit->t < best->t)) best = hit;
    }
    return best;
}

}  // namespace rf
