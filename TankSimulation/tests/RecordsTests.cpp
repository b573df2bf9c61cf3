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
    EXPECT_EQ("tank#3", TankID{3}.description());
    EXPECT_EQ("shell#12", ShellID{12}.description());
    EXPECT_LT(TankID{-1}, TankID{0});
    EXPECT_TRUE(TankID::validRange.contains(255));
    EXPECT_FALSE(TankID::validRange.contains(256));
    EXPECT_FALSE(TankID::validRange.contains(-1));
}

TEST(RecordsTest, CommandClampMergeAndIdle) {
    const TankCommand wild{2.0f, -7.0f, 0.5f, 10.0f, true};
    EXPECT_EQ((TankCommand{1.0f, -1.0f, 0.5f, 10.0f, true}), wild.clamped());
    EXPECT_EQ((TankCommand{2.0f, -7.0f, 0.5f, 0.0f, true}), wild.withoutTurretDelta());

    const TankCommand older{0.1f, 0.2f, 0.3f, 0.1f, true};
    const TankCommand newer{-0.5f, 0.0f, 1.0f, 0.2f, false};
    EXPECT_EQ((TankCommand{-0.5f, 0.0f, 1.0f, 0.1f + 0.2f, false}), older.merging(newer));

    EXPECT_EQ(TankCommand{}, TankCommand::idle);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(TankCommand{nan, 0, 0, 0, false}.clamped().throttle));
}

TEST(RecordsTest, TankDerivedValues) {
    Tank tank(TankID{1}, 1, {0, 0}, 0.0f, 3);
    EXPECT_TRUE(tank.isAlive());
    EXPECT_FALSE(tank.isProtected());
    EXPECT_EQ(std::nullopt, tank.respawnIn());
    tank.speed = 5;
    EXPECT_EQ((Vec2{0, -5}), tank.velocity());
    tank.speed = -5;
    EXPECT_EQ((Vec2{0, 5}), tank.velocity());
    tank.hullHeading = 3.0f;
    tank.turretHeading = -3.0f;
    EXPECT_NEAR(0.283185f, tank.turretOffset(), 1e-6f);
    tank.life = LifeState::destroyed(2.5f);
    EXPECT_FALSE(tank.isAlive());
    EXPECT_EQ(2.5f, tank.respawnIn());
    EXPECT_NE(LifeState::destroyed(2.5f), LifeState::destroyed(2.0f));

    const Shell shell(ShellID{1}, TankID{0}, {0, 0}, {1, 0});
    EXPECT_EQ(0.0f, shell.age);
    EXPECT_BITS_EQ(bits(0x3FC90FDBu), shell.heading());
}

TEST(RecordsTest, StandardTuningAndRules) {
    const TankTuning& t = TankTuning::standard;
    EXPECT_EQ(TankTuning{}, t);
    EXPECT_EQ(0x3FF14639u, bitsOf(t.hullTurnRate));
    EXPECT_EQ(0x4016CBE4u, bitsOf(t.turretTurnRate));
    EXPECT_EQ(0x3F0CCCCDu, bitsOf(t.fireInterval));
    EXPECT_EQ(3, t.maxHealth);
    TankTuning changed = t;
    changed.spawnProtection = 2.0f;
    EXPECT_NE(t, changed);

    EXPECT_EQ((MatchRules{10, 300.0f}), MatchRules::standard);
    EXPECT_EQ(MatchPhase::over(std::nullopt), MatchPhase::over(std::nullopt));
    EXPECT_NE(MatchPhase::over(TankID{1}), MatchPhase::over(std::nullopt));
    EXPECT_NE(MatchPhase::playing(), MatchPhase::over(std::nullopt));
    EXPECT_EQ(TankID{2}, MatchPhase::over(TankID{2}).winner());
}

}  // namespace
}  // namespace rf
