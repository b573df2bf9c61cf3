/*
 * Tests World::interpolated, which blends two consecutive snapshots by a fraction. movingPair
 * builds a before/after pair in which tank 0 and shell 1 simply move, while other tanks respawn,
 * die or join and shells vanish or appear. Fractions at or below 0, and NaN, give before;
 * fractions at or above 1 give after. In between, only entities that moved continuously are
 * blended, and the rest take after's state.
 */
#include <limits>

#include "TankSimulation/World.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

struct Pair {
    World before;
    World after;
};

Pair movingPair() {
    World before(Arena::standard(), TankTuning::standard, MatchRules::standard, 3);
    before.tanks[0].position = {0, 0};
    // The hull heading goes from 3 to -3, which crosses the ±π boundary; the short way between
    // them is about 0.283.
    before.tanks[0].hullHeading = 3.0f;
    before.tanks[1].life = LifeState::destroyed(0.01f);
    before.shells = {Shell(ShellID{1}, TankID{0}, {0, 0}, {0, 1}),
                     Shell(ShellID{2}, TankID{0}, {5, 5}, {0, 1})};
    World after = before;
    after.tick = 1;
    after.tanks[0].position = {2, 4};
    after.tanks[0].hullHeading = -3.0f;
    after.tanks[1].life = LifeState::alive();  // respawned at a spawn point
    after.tanks[1].position = {20, 20};
    after.tanks[2].life = LifeState::destroyed(3.0f);  // destroyed in between
    after.tanks[2].position = {7, 7};
    // Tank 9 exists only in after, so it has nothing to blend from.
    after.tanks.emplace_back(TankID{9}, 9, Vec2{9, 9}, 1.0f, 3);  // joined in between
    after.shells = {Shell(ShellID{1}, TankID{0}, {0, 2}, {0, 1}),
                    Shell(ShellID{3}, TankID{0}, {1, 1}, {0, 1})};
    return {before, after};
}

TEST(WorldInterpolationTest, EndsAndOddFractions) {
    const Pair p = movingPair();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float a : {0.0f, -1.0f, nan})
        EXPECT_EQ(World::interpolated(p.before, p.after, a), p.before) << a;
    for (float a : {1.0f, 1.5f}) EXPECT_EQ(World::interpolated(p.before, p.after, a), p.after) << a;
}

TEST(WorldInterpolationTest, BlendsWhatStayedAndJumpsWhatChanged) {
    const Pair p = movingPair();
    const World mid = World::interpolated(p.before, p.after, 0.5f);
    // Halfway between (0, 0) and (2, 4).
    EXPECT_EQ(mid.tanks[0].position, (Vec2{1, 2}));
    EXPECT_BITS_EQ(mid.tanks[0].hullHeading, -Angle::pi);  // the short way, through pi
    // Tanks whose life state changed, or that are new, are taken whole from after rather than
    // blended.
    EXPECT_EQ(mid.tanks[1], p.after.tanks[1]);
    EXPECT_EQ(mid.tanks[2], p.after.tanks[2]);
    EXPECT_EQ(mid.tanks[3], p.after.tanks[3]);
    ASSERT_EQ(mid.shells.size(), 2u);
    // Shell 1 is in both snapshots and blends from (0, 0) to (0, 2); shell 3 exists only in after
    // and appears unchanged.
    EXPECT_EQ(mid.shells[0].position, (Vec2{0, 1}));
    EXPECT_EQ(mid.shells[1], p.after.shells[1]);
    // The tick comes from after, not a blend.
    EXPECT_EQ(mid.tick, 1u);
}

}  // namespace
}  // namespace rf
