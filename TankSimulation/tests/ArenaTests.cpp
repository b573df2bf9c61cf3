/*
 * Checks Arena's geometry queries and the shape of the standard arena. wallHit and raycast take a
 * segment from a start point to an end point and return either nullopt or a SegmentHit: the
 * fraction t along the segment, the point reached, and the surface normal. clampInside pushes a
 * circle of a given radius back inside the walls. The remaining tests cover the standard layout,
 * ordered equality, and the raw and display names of ArenaSize and obstacle shapes.
 */
#include <optional>
#include <unordered_set>

#include "TankSimulation/Arena.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

// A 60 by 60 arena puts its walls at ±30 and has no obstacles.
Arena emptyArena() { return Arena({60, 60}, 4, {}, {}); }

TEST(ArenaTest, WallHitOnlyOutward) {
    const Arena& arena = Arena::standard();
    // The segment from y = 0 to y = 40 meets the wall at y = 30 after 30/40 of its length, so t is
    // 0.75, and the normal points back inward. The same segment run from outside to inside gives
    // no hit.
    EXPECT_EQ(arena.wallHit({0, 0}, {0, 40}), (SegmentHit{0.75f, {0, 30}, {0, -1}}));
    EXPECT_EQ(arena.wallHit({0, 40}, {0, 0}), std::nullopt);
    EXPECT_EQ(arena.wallHit({0, 0}, {10, 10}), std::nullopt);
    // Crossing x = 30 and y = 30 at the same t: the x wall's normal.
    EXPECT_EQ(arena.wallHit({20, 20}, {40, 40}), (SegmentHit{0.5f, {30, 30}, {-1, 0}}));
}

TEST(ArenaTest, RaycastWithPadding) {
    const Arena arena = emptyArena();
    // A padding of 2 moves the wall in to 28, so t = 28/40 = 0.7. Negative padding gives the same
    // result as no padding.
    EXPECT_EQ(arena.raycast({0, 0}, {0, 40}, 2.0f), (SegmentHit{0.7f, {0, 28}, {0, -1}}));
    EXPECT_EQ(arena.raycast({0, 0}, {0, 40}, -5.0f), (SegmentHit{0.75f, {0, 30}, {0, -1}}));
    EXPECT_EQ(arena.raycast({0, 0}, {10, 10}, 0.0f), std::nullopt);
}

TEST(ArenaTest, RaycastMeetsObstacles) {
    const Arena& arena = Arena::standard();
    // Travelling down from y = 20, the face at y = 9 is reached after 11 of 20 units, so t is
    // 0.55.
    EXPECT_EQ(arena.raycast({-14, 20}, {-14, 0}, 0.0f), (SegmentHit{0.55f, {-14, 9}, {0, 1}}));
    // Starting inside obstacle 1 hits it at t 0, the normal against the direction.
    EXPECT_EQ(arena.raycast({-14, 6}, {0, 6}, 0.0f), (SegmentHit{0.0f, {-14, 6}, {-1, -0.0f}}));
    // A grown obstacle is met earlier: the face y = 9 moves out to 10.
    EXPECT_EQ(arena.raycast({-14, 20}, {-14, 0}, 1.0f), (SegmentHit{0.5f, {-14, 10}, {0, 1}}));

    // A wall and an obstacle face at the same t: the wall wins.
    const Arena touching({60, 60}, 4, {{1, Obstacle::Shape::box, {0, 32}, {4, 1, 4}, 0}}, {});
    const auto hit = touching.raycast({0, 0}, {0, 40}, 0.0f);
    ASSERT_TRUE(hit.has_value());
    // The obstacle is placed so that its face and the wall are met at the same t of 0.75, and the
    // wall's normal is reported.
    EXPECT_EQ(hit->t, 0.75f);
    EXPECT_EQ(hit->normal, (Vec2{0, -1}));
}

TEST(ArenaTest, ClampInside) {
    const Arena arena = emptyArena();
    const float r = bits(0x3FD9999Au);
    // Clamping a point outside a corner puts the circle against both walls, but only the y wall's
    // normal is reported.
    const auto corner = arena.clampInside({40, 40}, r);
    EXPECT_EQ(corner.position, (Vec2{30.0f - r, 30.0f - r}));
    EXPECT_EQ(corner.normal, (Vec2{0, -1}));
    // A point already inside is returned unchanged and has no normal.
    EXPECT_EQ(arena.clampInside({0, 0}, r), (Arena::Clamped{{0, 0}, std::nullopt}));
    EXPECT_EQ(arena.clampInside({-40, 0}, r).normal, (Vec2{1, 0}));
}

TEST(ArenaTest, StandardArena) {
    const Arena& arena = Arena::standard();
    EXPECT_EQ(arena.size, (Vec2{60, 60}));
    ASSERT_EQ(arena.obstacles.size(), 10u);
    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        // Obstacle ids run from 1 to 10 in vector order.
        EXPECT_EQ(arena.obstacles[i].id, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(arena.obstacles[0].footprint(), (OrientedBox{{-14, 6}, {4, 3}, 0}));
    EXPECT_EQ(bitsOf(arena.obstacles[6].yaw), 0x3F4CCCCDu);
    ASSERT_EQ(arena.spawnPoints.size(), 4u);
    EXPECT_EQ(arena.spawnPoints[3], (SpawnPoint{{6, -24}, bits(0x40490FDAu)}));
    EXPECT_EQ(arena.spawnPoints[1], (SpawnPoint{{-20, -4}, bits(0x3FC90FDAu)}));
    // standard() returns the same object on every call, not a fresh copy.
    EXPECT_EQ(&arena, &Arena::standard());
}

TEST(ArenaTest, EqualityFollowsObstacleOrder) {
    Arena a = Arena::standard();
    Arena b = a;
    EXPECT_EQ(a, b);
    // Equality compares obstacles in order, so the same obstacles in a swapped order are not
    // equal.
    std::swap(b.obstacles[0], b.obstacles[1]);
    EXPECT_NE(a, b);
    b = a;
    b.obstacles[0].size.y = 7;  // height counts too
    EXPECT_NE(a, b);
}

TEST(ArenaSizeTest, RawValuesAndNames) {
    ASSERT_EQ(ArenaSize::allCases.size(), 3u);
    EXPECT_EQ(ArenaSize::allCases[0], ArenaSize::small);
    EXPECT_EQ(ArenaSize(ArenaSize::medium).rawValue(), "medium");
    EXPECT_EQ(ArenaSize(ArenaSize::large).displayName(), "Large");
    // fromRawValue accepts only the lowercase raw names: the display spelling "Large" and unknown
    // names give nullopt.
    EXPECT_EQ(ArenaSize::fromRawValue("large"), ArenaSize::large);
    EXPECT_EQ(ArenaSize::fromRawValue("Large"), std::nullopt);
    EXPECT_EQ(ArenaSize::fromRawValue("huge"), std::nullopt);
    // Building an unordered_set needs ArenaSize to be hashable, and three distinct cases must give
    // a set of size three.
    const std::unordered_set<ArenaSize> distinct(ArenaSize::allCases.begin(),
                                                 ArenaSize::allCases.end());
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_TRUE(distinct.contains(ArenaSize(ArenaSize::medium)));
    EXPECT_EQ(obstacleShapeFromRawValue("pyramid"), Obstacle::Shape::pyramid);
    EXPECT_EQ(obstacleShapeFromRawValue("cone"), std::nullopt);
}

}  // namespace
}  // namespace rf
