/*
 * Checks the small value types: identifier text, ordering and valid range; TankCommand clamping,
 * merging and idle; derived Tank and Shell values; and the standard tuning, match rules and
 * MatchPhase equality.
 */
#include <cmath>
#include <limits>

#include "TankSimulation/MatchRules.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankCommand.hpp"
#include "TankSimulation/TankTuning.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

TEST(RecordsTest, Identifiers) {
    EXPECT_EQ(TankID{3}.description(), "tank#3");
    EXPECT_EQ(ShellID{12}.description(), "shell#12");
    // Identifiers order by their value, so a negative id sorts below zero.
    EXPECT_LT(TankID{-1}, TankID{0});
    // validRange accepts 255 but rejects 256 and -1.
    EXPECT_TRUE(TankID::validRange.contains(255));
    EXPECT_FALSE(TankID::validRange.contains(256));
    EXPECT_FALSE(TankID::validRange.contains(-1));
}

TEST(RecordsTest, CommandClampMergeAndIdle) {
    const TankCommand wild{2.0f, -7.0f, 0.5f, 10.0f, true};
    // clamped limits only the first two fields to [-1, 1]; the turret delta of 10 passes through
    // unchanged.
    EXPECT_EQ(wild.clamped(), (TankCommand{1.0f, -1.0f, 0.5f, 10.0f, true}));
    EXPECT_EQ(wild.withoutTurretDelta(), (TankCommand{2.0f, -7.0f, 0.5f, 0.0f, true}));

    const TankCommand older{0.1f, 0.2f, 0.3f, 0.1f, true};
    const TankCommand newer{-0.5f, 0.0f, 1.0f, 0.2f, false};
    // merging takes every field from the newer command except the turret delta, which adds the two
    // (0.1 + 0.2).
    EXPECT_EQ(older.merging(newer), (TankCommand{-0.5f, 0.0f, 1.0f, 0.1f + 0.2f, false}));

    EXPECT_EQ(TankCommand::idle, TankCommand{});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN passes through clamped rather than being replaced.
    EXPECT_TRUE(std::isnan(TankCommand{nan, 0, 0, 0, false}.clamped().throttle));
}

TEST(RecordsTest, TankDerivedValues) {
    Tank tank(TankID{1}, 1, {0, 0}, 0.0f, 3);
    EXPECT_TRUE(tank.isAlive());
    EXPECT_FALSE(tank.isProtected());
    EXPECT_EQ(tank.respawnIn(), std::nullopt);
    tank.speed = 5;
    // At heading 0, forward speed moves along -y, and a negative speed flips the direction.
    EXPECT_EQ(tank.velocity(), (Vec2{0, -5}));
    tank.speed = -5;
    EXPECT_EQ(tank.velocity(), (Vec2{0, 5}));
    tank.hullHeading = 3.0f;
    tank.turretHeading = -3.0f;
    // Turret minus hull is -3 - 3 = -6; wrapped by adding 2π (about 6.283185), it becomes
    // 0.283185.
    EXPECT_NEAR(tank.turretOffset(), 0.283185f, 1e-6f);
    tank.life = LifeState::destroyed(2.5f);
    EXPECT_FALSE(tank.isAlive());
    // respawnIn reports the timer of the destroyed state.
    EXPECT_EQ(tank.respawnIn(), 2.5f);
    // LifeState equality also compares the timer.
    EXPECT_NE(LifeState::destroyed(2.5f), LifeState::destroyed(2.0f));

    const Shell shell(ShellID{1}, TankID{0}, {0, 0}, {1, 0});
    EXPECT_EQ(shell.age, 0.0f);
    EXPECT_BITS_EQ(shell.heading(), bits(0x3FC90FDBu));
}

TEST(RecordsTest, StandardTuningAndRules) {
    const TankTuning& t = TankTuning::standard;
    EXPECT_EQ(t, TankTuning{});
    // The rates and fire interval are pinned as exact bit patterns, so any change to a default is
    // caught.
    EXPECT_EQ(bitsOf(t.hullTurnRate), 0x3FF14639u);
    EXPECT_EQ(bitsOf(t.turretTurnRate), 0x4016CBE4u);
    EXPECT_EQ(bitsOf(t.fireInterval), 0x3F0CCCCDu);
    EXPECT_EQ(t.maxHealth, 3);
    TankTuning changed = t;
    changed.spawnProtection = 2.0f;
    EXPECT_NE(t, changed);

    // The standard rules are a kill target of 10 and a time limit of 300.
    EXPECT_EQ(MatchRules::standard, (MatchRules{10, 300.0f}));
    // over equality compares the winner, including the case of no winner.
    EXPECT_EQ(MatchPhase::over(std::nullopt), MatchPhase::over(std::nullopt));
    EXPECT_NE(MatchPhase::over(TankID{1}), MatchPhase::over(std::nullopt));
    EXPECT_NE(MatchPhase::playing(), MatchPhase::over(std::nullopt));
    EXPECT_EQ(MatchPhase::over(TankID{2}).winner(), TankID{2});
}

}  // namespace
}  // namespace rf
