/*
 * Checks that an Arena built from an ArenaSize has a fixed, repeatable layout: obstacle count, ids
 * in order, the exact geometry of the wall pieces and cell obstacles, the spawn points, the size
 * and the wall height. Each test builds a fresh Arena and compares it with hand-written Obstacle
 * values. Near-equality is used where float arithmetic gives inexact sizes, and bit equality where
 * the exact rounding matters.
 */
#include <cmath>

#include "TankSimulation/Arena.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

using Shape = Obstacle::Shape;

TEST(GeneratedArenaTest, SmallWallPiecesCarryTheExactDoorwayArithmetic) {
    const Arena arena(ArenaSize::small);
    // The small arena has exactly 33 obstacles; ASSERT stops the test before the lookups below
    // could index past the end.
    ASSERT_EQ(arena.obstacles.size(), 33u);
    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        // Ids run 1..N in vector order, which the later lookups by e.id - 1 depend on.
        EXPECT_EQ(arena.obstacles[i].id, static_cast<std::int64_t>(i + 1));
    }
    // A = 19.2 + (-5.5) rounds to one unit in the last place below 13.7.
    const float a = std::nextafter(13.7f, 0.0f);
    // Only the shape, the centre and the x and z sizes of these rows are compared below; the
    // height and the last field are listed but not checked.
    const Obstacle expected[] = {
        {1, Shape::box, {-15, -38.15f}, {1.6f, 6, a}, 0},
        {2, Shape::box, {-38.15f, -15}, {a, 6, 1.6f}, 0},
        {3, Shape::box, {-15, -17.65f}, {1.6f, 6, 5.3f}, 0},
        {4, Shape::box, {-17.65f, -15}, {5.3f, 6, 1.6f}, 0},
        {5, Shape::box, {-15, -12.35f}, {1.6f, 6, 5.3f}, 0},
    };
    for (const Obstacle& e : expected) {
        const Obstacle& o = arena.obstacles[static_cast<std::size_t>(e.id - 1)];
        EXPECT_EQ(o.shape, e.shape) << e.id;
        // The 2e-6 tolerance absorbs rounding in derived centres such as -38.15.
        EXPECT_VEC_NEAR(o.center, e.center, 2e-6f);
        EXPECT_NEAR(o.size.x, e.size.x, 2e-6f) << e.id;
        EXPECT_NEAR(o.size.z, e.size.z, 2e-6f) << e.id;
    }
    // The near checks alone would also accept 13.7f, which lies about 1e-6 from a and so within
    // 2e-6; this bit comparison fixes the exact rounding.
    EXPECT_BITS_EQ(arena.obstacles[0].size.z, a);
}

// Compares cells 25 to 33 with full operator==, including the last Obstacle field.
TEST(GeneratedArenaTest, SmallCellObstaclesAndSpawnPoints) {
    const Arena arena(ArenaSize::small);
    // Cells 26, 28, 30 and 32 carry y in the last Obstacle field, and the others carry 0.
    const float y = 0.35f;
    // Cells sit on a grid at -30, 0 and 30 on both axes; pyramids are 8 tall and boxes and ramps
    // 5.
    const Obstacle expected[] = {
        {25, Shape::box, {-30, -30}, {6, 5, 6}, 0},   {26, Shape::pyramid, {0, -30}, {6, 8, 6}, y},
        {27, Shape::ramp, {30, -30}, {6, 5, 6}, 0},   {28, Shape::pyramid, {-30, 0}, {6, 8, 6}, y},
        {29, Shape::ramp, {0, 0}, {6, 5, 6}, 0},      {30, Shape::box, {30, 0}, {6, 5, 6}, y},
        {31, Shape::ramp, {-30, 30}, {6, 5, 6}, 0},   {32, Shape::box, {0, 30}, {6, 5, 6}, y},
        {33, Shape::pyramid, {30, 30}, {6, 8, 6}, 0},
    };
    for (const Obstacle& e : expected) {
        EXPECT_EQ(arena.obstacles[static_cast<std::size_t>(e.id - 1)], e) << e.id;
    }
    // Headings are given as exact bit patterns because the vector comparison is exact; the
    // positions sit at ±38, the small arena's spawn offset.
    const std::vector<SpawnPoint> spawns{{{-38, 38}, 0.0f},
                                         {{38, -38}, bits(0x40490FDAu)},
                                         {{38, 38}, bits(0xBFC90FDAu)},
                                         {{-38, -38}, bits(0x3FC90FDAu)}};
    EXPECT_EQ(arena.spawnPoints, spawns);
    EXPECT_EQ(arena.size, (Vec2{90, 90}));
    EXPECT_EQ(arena.wallHeight, 4.0f);
}

TEST(GeneratedArenaTest, SizesCountsAndEquality) {
    const struct {
        ArenaSize size;
        std::size_t obstacles;
        float spawnOffset;
    } cases[] = {
        {ArenaSize::small, 33, 38}, {ArenaSize::medium, 64, 53}, {ArenaSize::large, 105, 73}};
    for (const auto& c : cases) {
        const Arena arena(c.size);
        EXPECT_EQ(arena.obstacles.size(), c.obstacles) << c.size.rawValue();
        // For each size, the first spawn lies at (-offset, +offset).
        EXPECT_EQ(arena.spawnPoints[0].position, (Vec2{-c.spawnOffset, c.spawnOffset}));
        // Construction is deterministic, so two arenas made from the same size compare equal.
        EXPECT_EQ(arena, Arena(c.size));
    }
    EXPECT_NE(Arena(ArenaSize::small), Arena(ArenaSize::medium));

    // The large arena's first piece uses a looser 2e-5 tolerance because larger coordinates carry
    // more rounding.
    const Obstacle first = Arena(ArenaSize::large).obstacles[0];
    EXPECT_VEC_NEAR(first.center, (Vec2{-48, -72.51f}), 2e-5f);
    EXPECT_NEAR(first.size.z, 14.98f, 2e-5f);
}

}  // namespace
}  // namespace rf
