#include <optional>
#include <unordered_set>

#include "TankSimulation/Arena.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

Arena emptyArena() { return Arena({60, 60}, 4, {}, {}); }

TEST(ArenaTest, WallHitOnlyOutward) {
    const Arena& arena = Arena::standard();
    EXPECT_EQ((SegmentHit{0.75f, {0, 30}, {0, -1}}), arena.wallHit({0, 0}, {0, 40}));
    EXPECT_EQ(std::nullopt, arena.wallHit({0, 40}, {0, 0}));
    EXPECT_EQ(std::nullopt, arena.wallHit({0, 0}, {10, 10}));
    // Crossing x = 30 and y = 30 at the same t: the x wall's normal.
    EXPECT_EQ((SegmentHit{0.5f, {30, 30}, {-1, 0}}), arena.wallHit({20, 20}, {40, 40}));
}

TEST(ArenaTest, RaycastWithPadding) {
    const Arena arena = emptyArena();
    EXPECT_EQ((SegmentHit{0.7f, {0, 28}, {0, -1}}), arena.raycast({0, 0}, {0, 40}, 2.0f));
    EXPECT_EQ((SegmentHit{0.75f, {0, 30}, {0, -1}}), arena.raycast({0, 0}, {0, 40}, -5.0f));
    EXPECT_EQ(std::nullopt, arena.raycast({0, 0}, {10, 10}, 0.0f));
}

TEST(ArenaTest, RaycastMeetsObstacles) {
    const Arena& arena = Arena::standard();
    EXPECT_EQ((SegmentHit{0.55f, {-14, 9}, {0, 1}}), arena.raycast({-14, 20}, {-14, 0}, 0.0f));
    // Starting inside obstacle 1 hits it at t 0, the normal against the direction.
    EXPECT_EQ((SegmentHit{0.0f, {-14, 6}, {-1, -0.0f}}), arena.raycast({-14, 6}, {0, 6}, 0.0f));
    // A grown obstacle is met earlier: the face y = 9 moves out to 10.
    EXPECT_EQ((SegmentHit{0.5f, {-14, 10}, {0, 1}}), arena.raycast({-14, 20}, {-14, 0}, 1.0f));

    // A wall and an obstacle face at the same t: the wall wins.
    const Arena touching({60, 60}, 4, {{1, Obstacle::Shape::box, {0, 32}, {4, 1, 4}, 0}}, {});
    const auto hit = touching.raycast({0, 0}, {0, 40}, 0.0f);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(0.75f, hit->t);
    EXPECT_EQ((Vec2{0, -1}), hit->normal);
}

TEST(ArenaTest, ClampInside) {
    const Arena arena = emptyArena();
    const float r = bits(0x3FD9999Au);
    const auto corner = arena.clampInside({40, 40}, r);
    EXPECT_EQ((Vec2{30.0f - r, 30.0f - r}), corner.position);
    EXPECT_EQ((Vec2{0, -1}), corner.normal);
    EXPECT_EQ((Arena::Clamped{{0, 0}, std::nullopt}), arena.clampInside({0, 0}, r));
    EXPECT_EQ((Vec2{1, 0}), arena.clampInside({-40, 0}, r).normal);
}

TEST(ArenaTest, StandardArena) {
    const Arena& arena = Arena::standard();
    EXPECT_EQ((Vec2{60, 60}), arena.size);
    ASSERT_EQ(10u, arena.obstacles.size());
    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        EXPECT_EQ(static_cast<std::int64_t>(i + 1), arena.obstacles[i].id);
    }
    EXPECT_EQ((OrientedBox{{-14, 6}, {4, 3}, 0}), arena.obstacles[0].footprint());
    EXPECT_EQ(0x3F4CCCCDu, bitsOf(arena.obstacles[6].yaw));
    ASSERT_EQ(4u, arena.spawnPoints.size());
    EXPECT_EQ((SpawnPoint{{6, -24}, bits(0x40490FDAu)}), arena.spawnPoints[3]);
    EXPECT_EQ((SpawnPoint{{-20, -4}, bits(0x3FC90FDAu)}), arena.spawnPoints[1]);
    EXPECT_EQ(&arena, &Arena::standard());
}

TEST(ArenaTest, EqualityFollowsObstacleOrder) {
    Arena a = Arena::standard();
    Arena b = a;
    EXPECT_EQ(a, b);
    std::swap(b.obstacles[0], b.obstacles[1]);
    EXPECT_NE(a, b);
    b = a;
    b.obstacles[0].size.y = 7;  // height counts too
    EXPECT_NE(a, b);
}

TEST(ArenaSizeTest, RawValuesAndNames) {
    ASSERT_EQ(3u, ArenaSize::allCases.size());
    EXPECT_EQ(ArenaSize::small, ArenaSize::allCases[0]);
    EXPECT_EQ("medium", ArenaSize(ArenaSize::medium).rawValue());
    EXPECT_EQ("Large", ArenaSize(ArenaSize::large).displayName());
    EXPECT_EQ(ArenaSize::large, ArenaSize::fromRawValue("large"));
    EXPECT_EQ(std::nullopt, ArenaSize::fromRawValue("Large"));
    EXPECT_EQ(std::nullopt, ArenaSize::fromRawValue("huge"));
    const std::unordered_set<ArenaSize> distinct(ArenaSize::allCases.begin(),
                                                 ArenaSize::allCases.end());
    EXPECT_EQ(3u, distinct.size());
    EXPECT_TRUE(distinct.contains(ArenaSize(ArenaSize::medium)));
    EXPECT_EQ(Obstacle::Shape::pyramid, obstacleShapeFromRawValue("pyramid"));
    EXPECT_EQ(std::nullopt, obstacleShapeFromRawValue("cone"));
}

}  // namespace
}  // namespace rf
