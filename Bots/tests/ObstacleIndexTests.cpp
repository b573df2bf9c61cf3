#include "Bots/ObstacleIndex.hpp"

#include <cstdint>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include "Bots/SplitMix64.hpp"

namespace rf {

// Lets failure messages print points. It is declared in rf so that argument-dependent lookup finds
// it for Vec2.
std::ostream& operator<<(std::ostream& out, Vec2 v) {
    return out << "(" << v.x << ", " << v.y << ")";
}

namespace {

// The index must answer exactly what the arena's raycast answers.
void expectSameAsRaycast(const ObstacleIndex& index, Vec2 from, Vec2 to, float padding) {
    EXPECT_EQ(index.blocked(from, to, padding),
              index.arena().raycast(from, to, padding).has_value())
        << from << " -> " << to << " padding " << padding;
}

// Compares the index with Arena::raycast on thousands of seeded random segments in four arenas,
// including one holding a huge, slightly turned box that reaches in from far outside.
TEST(ObstacleIndexTest, AgreesWithTheRaycastOnRandomSegments) {
    const float r = 1.7f;
    // Also an arena with an obstacle far larger than itself, turned, reaching in from outside.
    const Arena giant(
        Vec2{60.0f, 60.0f}, 4.0f,
        {Obstacle{1, Obstacle::Shape::box, {5.0e4f, 0.0f}, {1.0e5f, 5.0f, 30.0f}, 0.01f}}, {});
    for (const Arena& arena :
         {Arena::standard(), Arena(ArenaSize::large), Arena(ArenaSize::small), giant}) {
        // The index is built for padding r * 1.1, and the probes test paddings below, at and above
        // that value.
        const ObstacleIndex index(arena, r * 1.1f);
        const float half = arena.size.x * 0.5f;
        SplitMix64 rng{31};
        for (int i = 0; i < 4000; ++i) {
            // Mostly probe-length segments inside the arena, some long and some leaving it.
            const Vec2 from{rng.nextFloat(-half - 5.0f, half + 5.0f),
                            rng.nextFloat(-half - 5.0f, half + 5.0f)};
            // Every fourth segment may span the whole arena width; the rest stay within 7 units
            // per axis.
            const float reach = i % 4 == 0 ? half * 2.0f : 7.0f;
            const Vec2 to{from.x + rng.nextFloat(-reach, reach),
                          from.y + rng.nextFloat(-reach, reach)};
            // The paddings are none, just under the index's, equal to it, and negative.
            for (const float padding : {0.0f, r * 0.9f, r * 1.1f, -1.0f}) {
                expectSameAsRaycast(index, from, to, padding);
            }
        }
    }
}

// Hand-picked segments in the standard arena: grazing a face, starting inside, zero length,
// crossing a wall, far outside, and an infinite start.
TEST(ObstacleIndexTest, AgreesOnTheEdgeCases) {
    const Arena& arena = Arena::standard();
    const ObstacleIndex index(arena, 1.87f);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Vec2 from;
        Vec2 to;
        float padding;
    };
    const Case cases[] = {
        {"enters obstacle 1 from above", {-14.0f, 20.0f}, {-14.0f, 0.0f}, 0.0f},
        {"along obstacle 1's face y = 9", {-20.0f, 9.0f}, {-8.0f, 9.0f}, 0.0f},
        {"starts inside obstacle 2", {10.0f, -2.0f}, {12.0f, -2.0f}, 0.0f},
        {"zero length inside a grown box", {-14.0f, 10.5f}, {-14.0f, 10.5f}, 1.5f},
        {"zero length in the open", {0.0f, 26.0f}, {0.0f, 26.0f}, 1.5f},
        {"out through a wall", {0.0f, 22.0f}, {0.0f, 40.0f}, 0.0f},
        {"in from outside", {0.0f, 40.0f}, {0.0f, 22.0f}, 0.0f},
        {"padding above the index's", {-14.0f, 12.0f}, {-8.0f, 12.0f}, 3.5f},
        {"far outside", {1e6f, 1e6f}, {1e6f, -1e6f}, 0.0f},
        {"not finite", {inf, 0.0f}, {0.0f, 0.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsRaycast(index, c.from, c.to, c.padding);
    }
    // A segment lying exactly on a face counts as blocked, because the box includes its boundary.
    EXPECT_TRUE(index.blocked({-20.0f, 9.0f}, {-8.0f, 9.0f}, 0.0f)) << "the box is closed";
    // Moving the same segment 0.01 off the face must leave it clear.
    EXPECT_FALSE(index.blocked({-20.0f, 9.01f}, {-8.0f, 9.01f}, 0.0f));
}

}  // namespace
}  // namespace rf
