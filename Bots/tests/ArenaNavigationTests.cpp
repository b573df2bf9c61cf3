#include "Bots/ArenaNavigation.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace rf {
namespace {

// 1.7 x 1.1 in single precision: the radius bots build their graphs with.
const float botRadius = 1.7f * 1.1f;

Obstacle box(std::int64_t id, Vec2 center, Vec3 size, float yaw = 0.0f) {
    return Obstacle{id, Obstacle::Shape::box, center, size, yaw};
}

// 20 by 20 with radius 1: a 5 by 5 grid at x, y = -9, -4.5, 0, 4.5, 9, index iy * 5 + ix.
//  - obstacle 1, grown by the radius, spans x 0.5 ... 4.5 and y -2 ... 2, so point 13 at
//    (4.5, 0) lies exactly on its boundary;
//  - obstacle 2, grown, spans x -3.5 ... -1 and y 0.5 ... 4.5, so the segment from point 16
//    (-4.5, 4.5) to point 17 (0, 4.5) runs along its face.
Arena smallFixture() {
    return Arena(
        Vec2{20.0f, 20.0f}, 4.0f,
        {box(1, {2.5f, 0.0f}, {2.0f, 1.0f, 2.0f}), box(2, {-2.25f, 2.5f}, {0.5f, 1.0f, 2.0f})},
        {SpawnPoint{{0.0f, -9.0f}, 0.0f}});
}

bool contains(const std::vector<std::int64_t>& list, std::int64_t value) {
    for (const std::int64_t entry : list) {
        if (entry == value) {
            return true;
        }
    }
    return false;
}

TEST(ArenaNavigationTest, GridCountsAndSpan) {
    struct Case {
        const char* name;
        Arena arena;
        std::int64_t count;
        float step;
        float first;
    };
    const Case cases[] = {
        {"standard arena", Arena::standard(), 15, 4.0185714f, -28.13f},
        {"large generated arena", Arena(ArenaSize::large), 40, 4.0066667f, -78.13f},
    };
    EXPECT_FLOAT_EQ(botRadius, 1.87f);
    for (const Case& c : cases) {
        const ArenaNavigation graph(c.arena, botRadius);
        EXPECT_EQ(graph.columns(), c.count) << c.name;
        EXPECT_EQ(graph.rows(), c.count) << c.name;
        ASSERT_EQ(graph.points().size(), static_cast<std::size_t>(c.count * c.count)) << c.name;
        EXPECT_EQ(graph.points().front(), (Vec2{c.first, c.first})) << c.name;
        EXPECT_FLOAT_EQ(graph.points().back().x, -c.first) << c.name;
        EXPECT_FLOAT_EQ(graph.points().back().y, -c.first) << c.name;
        EXPECT_FLOAT_EQ(graph.points()[1].x - graph.points()[0].x, c.step) << c.name;
        EXPECT_FLOAT_EQ(graph.points()[static_cast<std::size_t>(c.count)].y - graph.points()[0].y,
                        c.step)
            << c.name;
    }
}

TEST(ArenaNavigationTest, LinksAreSymmetricGridNeighboursInSearchOrder) {
    for (const Arena& arena : {Arena::standard(), Arena(ArenaSize::large), smallFixture()}) {
        const ArenaNavigation graph(arena, botRadius);
        const auto& links = graph.links();
        const std::int64_t nx = graph.columns();
        std::size_t linked = 0;
        for (std::size_t k = 0; k < links.size(); ++k) {
            const auto ki = static_cast<std::int64_t>(k);
            for (std::size_t i = 0; i < links[k].size(); ++i) {
                const std::int64_t m = links[k][i];
                const std::int64_t gap = m > ki ? m - ki : ki - m;
                EXPECT_TRUE(gap == 1 || gap == nx) << k << " -> " << m;
                if (gap == 1) {
                    EXPECT_EQ(m / nx, ki / nx) << "no link wraps to the next row";
                }
                EXPECT_TRUE(contains(links[static_cast<std::size_t>(m)], ki)) << k << " <- " << m;
                if (i > 0) {
                    // lower, left, right, upper: ascending indices
                    EXPECT_LT(links[k][i - 1], m);
                }
            }
            linked += links[k].empty() ? 0 : 1;
        }
        EXPECT_GT(linked, links.size() / 2);
    }
}

TEST(ArenaNavigationTest, BoundaryPointIsBlockedAndGrazingSegmentIsNotLinked) {
    const ArenaNavigation graph(smallFixture(), 1.0f);
    ASSERT_EQ(graph.columns(), 5);
    ASSERT_EQ(graph.points()[13], (Vec2{4.5f, 0.0f}));
    EXPECT_TRUE(graph.links()[13].empty()) << "a point on a grown box's boundary is blocked";
    EXPECT_FALSE(contains(graph.links()[12], 13));

    ASSERT_EQ(graph.points()[16], (Vec2{-4.5f, 4.5f}));
    ASSERT_EQ(graph.points()[17], (Vec2{0.0f, 4.5f}));
    EXPECT_FALSE(graph.links()[16].empty());
    EXPECT_FALSE(graph.links()[17].empty());
    EXPECT_FALSE(contains(graph.links()[16], 17)) << "a segment along a face touches the box";
}

TEST(ArenaNavigationTest, OpenArenaLinksEveryNeighbourAndRoutesThroughNearestNodes) {
    const Arena open(Vec2{20.0f, 20.0f}, 4.0f, {}, {});
    const ArenaNavigation graph(open, 1.0f);
    const std::int64_t n = graph.columns();
    for (std::int64_t k = 0; k < n * n; ++k) {
        const std::int64_t row = k / n;
        const std::int64_t column = k % n;
        const std::size_t expected = (row > 0) + (column > 0) + (column < n - 1) + (row < n - 1);
        EXPECT_EQ(graph.links()[static_cast<std::size_t>(k)].size(), expected) << k;
    }
    EXPECT_EQ(graph.links()[12], (std::vector<std::int64_t>{7, 11, 13, 17}));

    // Grid points on the outer row lie on the walls moved in by the radius, so a sight line
    // that runs out to them touches those walls: routes enter and leave at inner nodes.
    const Vec2 start{-4.0f, -4.2f};
    const Vec2 target{4.2f, 4.0f};
    const auto& p = graph.points();
    // From node 6 to node 18 in four steps; of the equally short paths the search keeps the
    // one found first in link order (right before up).
    const std::vector<Vec2> expected{p[6], p[7], p[8], p[13], p[18], target};
    EXPECT_EQ(graph.route(start, target), expected);
}

TEST(ArenaNavigationTest, RouteEdgeCases) {
    // A wall from side to side at y = 0 cuts the arena in two; a sealed room holds (-7, -7).
    const Arena split(
        Vec2{20.0f, 20.0f}, 4.0f,
        {box(1, {0.0f, 0.0f}, {20.0f, 1.0f, 1.0f}), box(2, {-7.0f, -4.0f}, {6.0f, 1.0f, 0.5f}),
         box(3, {-7.0f, -10.0f}, {6.0f, 1.0f, 0.5f}), box(4, {-4.0f, -7.0f}, {0.5f, 1.0f, 6.0f}),
         box(5, {-10.0f, -7.0f}, {0.5f, 1.0f, 6.0f})},
        {});
    const ArenaNavigation graph(split, 1.0f);
    struct Case {
        const char* name;
        Vec2 start;
        Vec2 target;
        std::vector<Vec2> expected;
    };
    const Case cases[] = {
        {"start and target nearest one node",
         {4.3f, 4.6f},
         {4.6f, 4.3f},
         {graph.points()[18], {4.6f, 4.3f}}},
        {"target beyond a wall no link crosses", {4.3f, 4.6f}, {4.6f, -4.3f}, {}},
        {"start sees no node", {-7.0f, -7.0f}, {4.6f, -4.3f}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graph.route(c.start, c.target), c.expected) << c.name;
    }
    EXPECT_FALSE(graph.nearestNode({-7.0f, -7.0f}).has_value());
    EXPECT_EQ(graph.nearestNode({4.3f, 4.6f}), 18);
    EXPECT_EQ(graph.nearestNode({4.6f, -4.3f}), 8);
}

TEST(ArenaNavigationTest, OnlyTheSixteenNearestNodesAreTriedForSight) {
    // 102 by 102 with radius 1: columns and rows at -50, -46, ..., -2, 2, ..., 50. The tank
    // at the origin stands in a slot open only toward -y; padded by the radius, the slot is
    // 0.4 wide and ends at y = -4, so only nodes almost straight below are in sight, and the
    // nearest of those (2, -46) is far beyond the sixteen nearest nodes.
    const Arena slot(
        Vec2{102.0f, 102.0f}, 4.0f,
        {box(1, {0.0f, 1.75f}, {3.4f, 1.0f, 0.5f}), box(2, {-1.45f, -0.5f}, {0.5f, 1.0f, 5.0f}),
         box(3, {1.45f, -0.5f}, {0.5f, 1.0f, 5.0f})},
        {});
    const ArenaNavigation graph(slot, 1.0f);
    const Vec2 tank{0.0f, 0.0f};
    ASSERT_EQ(graph.points()[39], (Vec2{2.0f, -46.0f}));
    ASSERT_FALSE(graph.links()[39].empty());
    ASSERT_FALSE(slot.raycast(tank, graph.points()[39], 1.0f).has_value());
    EXPECT_FALSE(graph.nearestNode(tank).has_value());
    EXPECT_TRUE(graph.route(tank, {30.0f, 30.0f}).empty());
}

TEST(ArenaNavigationTest, CacheSharesOneGraphPerArenaAndRadius) {
    ArenaNavigationCache cache;
    const Arena large(ArenaSize::large);
    const auto first = cache.graph(large, botRadius);
    const auto second = cache.graph(Arena(ArenaSize::large), botRadius);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(*first, ArenaNavigation(large, botRadius)) << "the same as a graph of one's own";

    const auto otherRadius = cache.graph(large, 1.0f);
    const auto otherArena = cache.graph(Arena::standard(), botRadius);
    EXPECT_NE(otherRadius.get(), first.get());
    EXPECT_NE(otherArena.get(), first.get());
    EXPECT_EQ(otherRadius->radius(), 1.0f);
    EXPECT_EQ(otherArena->arena(), Arena::standard());

    const auto index = cache.obstacleIndex(large, botRadius);
    EXPECT_EQ(cache.obstacleIndex(Arena(ArenaSize::large), botRadius).get(), index.get());
    EXPECT_NE(cache.obstacleIndex(large, 1.0f).get(), index.get());
}

TEST(ArenaNavigationTest, CountQuotientOfExactlyMinusTwoToThe63FitsAndGivesTwo) {
    // (60 - 2 x 2^64) / 4 rounds to -2^63 exactly, which a signed 64-bit integer holds.
    const float radius = std::bit_cast<float>(0x5F800000u);  // 2^64
    ASSERT_EQ((60.0f - (radius + radius)) / 4.0f, -9.223372e18f);
    const ArenaNavigation graph(Arena::standard(), radius);
    EXPECT_EQ(graph.columns(), 2);
    EXPECT_EQ(graph.rows(), 2);
}

TEST(ArenaNavigationDeathTest, ArenaWithoutFiniteGridCountsStopsTheProcess) {
    const Arena broken(Vec2{std::numeric_limits<float>::infinity(), 60.0f}, 4.0f, {}, {});
    EXPECT_DEATH(ArenaNavigation(broken, 1.0f), "grid count is not finite");
}

TEST(ArenaNavigationDeathTest, GridWhosePointCountOverflowsStopsTheProcess) {
    // A hugely negative radius gives counts that fit one by one but not multiplied.
    EXPECT_DEATH(ArenaNavigation(Arena::standard(), -1.0e10f), "grid point count overflows");
}

}  // namespace
}  // namespace rf
