#include "Bots/BotController.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "TankSimulation/Angle.hpp"

namespace rf {
namespace {

const Arena& openArena() {
    static const Arena arena(Vec2{100.0f, 100.0f}, 4.0f, {}, {SpawnPoint{{0.0f, 0.0f}, 0.0f}});
    return arena;
}

Tank tankAt(std::int64_t id, Vec2 position, float heading = 0.0f) {
    return Tank(TankID{id}, id, position, heading, 3);
}

World worldWith(const Arena& arena, std::vector<Tank> tanks) {
    World world(arena, TankTuning::standard, MatchRules::standard, 0);
    world.tanks = std::move(tanks);
    return world;
}

// A preset without aim error, so that aim tests see the exact heading error.
BotDifficulty precise(const BotDifficulty& base) {
    BotDifficulty difficulty = base;
    difficulty.aimError = 0.0f;
    return difficulty;
}

TEST(BotControllerTest, CreationMixesTheTankIdIntoTheSeed) {
    const BotController bot(TankID{3}, BotDifficulty::normal(), 1);
    const std::uint64_t mixed = std::uint64_t{1} ^ (std::uint64_t{3} * 0x9E3779B9u);
    EXPECT_EQ(bot.rng.state, mixed + 0x9E3779B97F4A7C15u) << "one draw after mixing";
    EXPECT_EQ(bot.wanderHeading, 1.5988503f);
    EXPECT_EQ(bot.strafeSign, 1.0f);
    EXPECT_FALSE(bot.lastPosition.has_value());
    EXPECT_EQ(bot.navigation, nullptr);
    EXPECT_TRUE(bot.route.empty());
    for (const float timer :
         {bot.aimOffset, bot.aimTargetOffset, bot.aimRetargetIn, bot.fireTimer, bot.stuckTimer,
          bot.reverseFor, bot.reverseSteer, bot.wanderIn, bot.routeRefreshIn}) {
        EXPECT_EQ(timer, 0.0f);
    }
}

TEST(BotControllerDeathTest, NegativeTankIdStopsTheProcess) {
    EXPECT_DEATH(BotController(TankID{-1}, BotDifficulty::easy(), 1), "negative tank id");
}

TEST(BotControllerDeathTest, NegativeAimErrorStopsTheProcessWhenItAims) {
    BotDifficulty broken = BotDifficulty::normal();
    broken.aimError = -0.1f;
    const World world =
        worldWith(openArena(), {tankAt(0, {0.0f, 0.0f}), tankAt(1, {0.0f, -30.0f})});
    BotController bot(TankID{0}, broken, 1);
    EXPECT_DEATH(bot.command(world), "negative aimError");
}

TEST(BotControllerTest, IdleWithoutALiveTankInAPlayingMatch) {
    World missing = worldWith(openArena(), {tankAt(1, {0.0f, 10.0f})});
    World destroyed = worldWith(openArena(), {tankAt(0, {0.0f, 0.0f}), tankAt(1, {0.0f, 10.0f})});
    destroyed.tanks[0].life = LifeState::destroyed(2.0f);
    World over = worldWith(openArena(), {tankAt(0, {0.0f, 0.0f}), tankAt(1, {0.0f, 10.0f})});
    over.phase = MatchPhase::over(TankID{1});
    struct Case {
        const char* name;
        const World& world;
    };
    for (const Case& c : {Case{"tank missing", missing}, Case{"tank destroyed", destroyed},
                          Case{"match over", over}}) {
        BotController bot(TankID{0}, BotDifficulty::normal(), 7);
        bot.lastPosition = Vec2{1.0f, 2.0f};
        bot.reverseFor = 0.5f;
        bot.stuckTimer = 0.5f;
        bot.wanderIn = 1.25f;
        bot.fireTimer = 0.5f;
        BotController expected = bot;
        expected.lastPosition.reset();
        expected.reverseFor = 0.0f;
        expected.stuckTimer = 0.0f;
        EXPECT_EQ(bot.command(c.world), TankCommand::idle) << c.name;
        EXPECT_EQ(bot, expected) << c.name << ": only the reversing and the stuck check reset";
    }
}

TEST(BotControllerTest, NearestEnemyIsTargetAndLowerIdWinsATie) {
    // Tanks 1 and 2 stand 10 units left and right; the turret turns toward the target.
    struct Case {
        const char* name;
        Vec2 tank1;
        Vec2 tank2;
        float turnSign;
    };
    const Case cases[] = {
        {"tie, tank 1 on the left", {-10.0f, 0.0f}, {10.0f, 0.0f}, -1.0f},
        {"tie, tank 1 on the right", {10.0f, 0.0f}, {-10.0f, 0.0f}, 1.0f},
        {"tank 2 nearer, on the left", {10.0f, 0.0f}, {-9.0f, 0.0f}, -1.0f},
    };
    for (const Case& c : cases) {
        const World world = worldWith(
            openArena(), {tankAt(0, {0.0f, 0.0f}), tankAt(1, c.tank1), tankAt(2, c.tank2)});
        BotController bot(TankID{0}, precise(BotDifficulty::hard()), 1);
        const TankCommand command = bot.command(world);
        EXPECT_EQ(command.turretRate, c.turnSign * BotDifficulty::hard().turretResponsiveness)
            << c.name;
    }
}

TEST(BotControllerTest, KeepsItsStandoffDistance) {
    // Normal: standoff 16, so it closes in beyond 18.4, circles from 8 to 18.4, backs off below.
    // The bot faces its target, straight down -y, in an open arena.
    enum class Move { closeIn, circle, backOff };
    struct Case {
        float distance;
        Move move;
    };
    const Case cases[] = {{19.0f, Move::closeIn},
                          {18.4f, Move::circle},
                          {10.0f, Move::circle},
                          {8.0f, Move::circle},
                          {7.0f, Move::backOff}};
    const float speed = BotDifficulty::normal().speed;
    for (const Case& c : cases) {
        const World world =
            worldWith(openArena(), {tankAt(0, {0.0f, 0.0f}), tankAt(1, {0.0f, -c.distance})});
        BotController bot(TankID{0}, BotDifficulty::normal(), 5);
        const TankCommand command = bot.command(world);
        switch (c.move) {
        case Move::closeIn:
            EXPECT_EQ(command.throttle, speed) << c.distance;
            EXPECT_EQ(command.steer, 0.0f) << c.distance;
            break;
        case Move::circle:
            // At right angles to the target: a full turn and no throttle yet.
            EXPECT_EQ(command.throttle, 0.0f) << c.distance;
            EXPECT_EQ(std::fabs(command.steer), 1.0f) << c.distance;
            EXPECT_EQ(command.steer, bot.strafeSign) << c.distance;
            break;
        case Move::backOff:
            EXPECT_EQ(command.throttle, speed * -0.7f) << c.distance;
            EXPECT_EQ(command.steer, 0.0f) << c.distance;
            break;
        }
    }
}

TEST(BotControllerTest, BacksAwayThroughTheProbesWhenAWallIsBehind) {
    // Facing -y with the wall 3 units behind; the target 7 units ahead is too close.
    const Arena arena(Vec2{60.0f, 60.0f}, 4.0f, {}, {});
    const World world = worldWith(arena, {tankAt(0, {0.0f, 27.0f}), tankAt(1, {0.0f, 20.0f})});
    BotController bot(TankID{0}, BotDifficulty::normal(), 5);
    const TankCommand command = bot.command(world);
    // Away from the target is into the wall; the probes at +-0.45 and +-0.9 reach it too, so
    // the bot turns hard to pi + 1.5, sideways along the wall.
    EXPECT_EQ(command.throttle, 0.0f);
    EXPECT_EQ(command.steer, -1.0f);
}

TEST(BotControllerTest, BoxedInItReversesFromTheNextStep) {
    // Walls 4 units away on every side: every probe of 7 units meets one.
    const Arena pen(Vec2{60.0f, 60.0f}, 4.0f,
                    {Obstacle{1, Obstacle::Shape::box, {0.0f, 5.0f}, {20.0f, 5.0f, 2.0f}, 0.0f},
                     Obstacle{2, Obstacle::Shape::box, {0.0f, -5.0f}, {20.0f, 5.0f, 2.0f}, 0.0f},
                     Obstacle{3, Obstacle::Shape::box, {5.0f, 0.0f}, {2.0f, 5.0f, 20.0f}, 0.0f},
                     Obstacle{4, Obstacle::Shape::box, {-5.0f, 0.0f}, {2.0f, 5.0f, 20.0f}, 0.0f}},
                    {});
    const World world = worldWith(pen, {tankAt(0, {0.0f, 0.0f})});
    BotController bot(TankID{0}, BotDifficulty::hard(), 9);
    const TankCommand first = bot.command(world);
    EXPECT_EQ(first.throttle, 0.0f);
    EXPECT_EQ(first.steer, 0.0f);
    EXPECT_GE(bot.reverseFor, 0.6f);
    EXPECT_LT(bot.reverseFor, 1.1f);

    const TankCommand second = bot.command(world);
    EXPECT_EQ(second.throttle, -0.8f);
    EXPECT_EQ(std::fabs(second.steer), 1.0f);
    EXPECT_EQ(second.steer, bot.reverseSteer);
}

TEST(BotControllerTest, StuckCheckReversesOnlyWhenDrivingHard) {
    // Shown the same world again and again, the tank never moves. It wanders toward heading 0
    // (throttle = speed) or, turned 1 radian away, at factor 0.4.
    struct Case {
        const char* name;
        const BotDifficulty& difficulty;
        float hullHeading;
        float throttle;
        bool reverses;
    };
    const Case cases[] = {
        {"normal at full throttle", BotDifficulty::normal(), 0.0f, 0.85f, true},
        {"easy at 0.24 is not moving", BotDifficulty::easy(), -1.0f, 0.24f, false},
    };
    for (const Case& c : cases) {
        const World world = worldWith(openArena(), {tankAt(0, {0.0f, 0.0f}, c.hullHeading)});
        BotController bot(TankID{0}, c.difficulty, 3);
        bot.wanderHeading = 0.0f;
        bot.wanderIn = 1000.0f;
        int reversedAt = 0;
        for (int call = 1; call <= 240 && reversedAt == 0; ++call) {
            const TankCommand command = bot.command(world);
            if (bot.reverseFor > 0.0f) {
                reversedAt = call;
            } else {
                ASSERT_FLOAT_EQ(command.throttle, c.throttle) << c.name;
            }
        }
        if (c.reverses) {
            // A check every 61 calls (60 steps of dt add up to just below 1 s). The first
            // only records the position; the second finds the tank has not moved.
            EXPECT_EQ(reversedAt, 122) << c.name;
            EXPECT_EQ(bot.command(world).throttle, c.difficulty.speed * -0.8f) << c.name;
        } else {
            EXPECT_EQ(reversedAt, 0) << c.name;
        }
    }
}

TEST(BotControllerTest, WandersAndSweepsWithoutATarget) {
    const World world = worldWith(openArena(), {tankAt(0, {0.0f, 0.0f})});
    BotController bot(TankID{0}, BotDifficulty::normal(), 11);
    const TankCommand first = bot.command(world);
    EXPECT_EQ(first.turretRate, 0.25f);
    EXPECT_FALSE(first.fire);
    EXPECT_GE(bot.wanderIn, 2.0f);
    EXPECT_LT(bot.wanderIn, 4.0f);
    const float heading = bot.wanderHeading;
    const float wait = bot.wanderIn;
    bot.command(world);
    EXPECT_EQ(bot.wanderHeading, heading);
    EXPECT_EQ(bot.wanderIn, wait - World::stepDuration);
}

TEST(BotControllerTest, FiresOnlyInsideTheConeInRangeAndInSight) {
    // The target sits straight ahead (heading 0) at rest; the turret is off by `error`.
    const Arena wide(Vec2{200.0f, 200.0f}, 4.0f, {}, {});
    const Arena walled(
        Vec2{200.0f, 200.0f}, 4.0f,
        {Obstacle{1, Obstacle::Shape::box, {0.0f, -20.0f}, {4.0f, 5.0f, 1.0f}, 0.0f}}, {});
    struct Case {
        const char* name;
        const Arena& arena;
        float error;
        float distance;
        bool fires;
    };
    const Case cases[] = {
        {"inside the cone", openArena(), 0.049f, 30.0f, true},
        {"on the cone's edge", openArena(), 0.05f, 30.0f, false},
        {"just in range", wide, 0.0f, 69.9f, true},
        {"out of range at 70", wide, 0.0f, 70.0f, false},
        {"behind an obstacle", walled, 0.0f, 30.0f, false},
    };
    for (const Case& c : cases) {
        Tank own = tankAt(0, {0.0f, 0.0f});
        own.turretHeading = -c.error;
        const World world = worldWith(c.arena, {own, tankAt(1, {0.0f, -c.distance})});
        const BotDifficulty difficulty = precise(BotDifficulty::normal());
        BotController bot(TankID{0}, difficulty, 2);
        const TankCommand command = bot.command(world);
        EXPECT_EQ(command.fire, c.fires) << c.name;
        EXPECT_EQ(bot.fireTimer, c.fires ? difficulty.fireInterval : 0.0f) << c.name;
        EXPECT_EQ(bot.aimOffset, 0.0f) << c.name << ": no aim error, no offset";
        if (c.fires) {
            EXPECT_FALSE(bot.command(world).fire) << c.name << ": waits its fire interval";
        }
    }
}

TEST(BotControllerTest, AimLeadsAMovingTarget) {
    // Target 45 units ahead (one second of shell flight) driving +x at 5: aim 5 units right.
    Tank target = tankAt(1, {0.0f, -45.0f}, Angle::pi * 0.5f);
    target.speed = 5.0f;
    Tank own = tankAt(0, {0.0f, 0.0f});
    own.turretHeading = Angle::heading(Vec2{5.0f, -45.0f});
    const World world = worldWith(openArena(), {own, target});
    BotController bot(TankID{0}, precise(BotDifficulty::hard()), 2);
    const TankCommand command = bot.command(world);
    EXPECT_NEAR(command.turretRate, 0.0f, 1e-4f);
    EXPECT_TRUE(command.fire);
}

TEST(BotControllerTest, RoutesAroundAnObstacleAndReplans) {
    // Obstacle 1 of the standard arena (centre (-14, 6), 8 by 6) stands between the tanks.
    const World world =
        worldWith(Arena::standard(), {tankAt(0, {-14.0f, 14.0f}), tankAt(1, {-14.0f, -2.0f})});
    ASSERT_TRUE(world.arena.raycast({-14.0f, 14.0f}, {-14.0f, -2.0f}, 1.87f));
    BotController bot(TankID{0}, BotDifficulty::normal(), 4);
    bot.command(world);
    ASSERT_NE(bot.navigation, nullptr);
    EXPECT_EQ(*bot.navigation, ArenaNavigation(Arena::standard(), 1.7f * 1.1f));
    ASSERT_FALSE(bot.route.empty());
    EXPECT_EQ(bot.route.back(), (Vec2{-14.0f, -2.0f}));
    EXPECT_EQ(bot.routeRefreshIn, 1.5f);
    const auto graph = bot.navigation;

    // Kept for 1.5 s of calls, then planned again; the graph stays.
    int replannedAt = 0;
    for (int call = 2; call <= 100 && replannedAt == 0; ++call) {
        const float before = bot.routeRefreshIn;
        bot.command(world);
        if (bot.routeRefreshIn > before) {
            replannedAt = call;
        }
    }
    // 90 subtractions of dt from 1.5 leave a hair above 0: the plan comes one call later.
    EXPECT_EQ(replannedAt, 92);
    EXPECT_EQ(bot.navigation, graph);

    // A route none of whose points is in sight: no direction now, a new plan next call.
    bot.route = {Vec2{-14.0f, 9.5f}};
    bot.routeRefreshIn = 1.0f;
    bot.command(world);
    EXPECT_EQ(bot.routeRefreshIn, 0.0f);
    bot.command(world);
    EXPECT_EQ(bot.routeRefreshIn, 1.5f);
    EXPECT_EQ(bot.route.back(), (Vec2{-14.0f, -2.0f}));
}

TEST(BotControllerTest, SameSeedAndWorldsGiveSameCommands) {
    const World world =
        worldWith(Arena::standard(), {tankAt(0, {0.0f, 22.0f}), tankAt(1, {-20.0f, -4.0f})});
    BotController a(TankID{0}, BotDifficulty::easy(), 99);
    BotController b(TankID{0}, BotDifficulty::easy(), 99);
    BotController other(TankID{0}, BotDifficulty::easy(), 100);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == other);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(a.command(world), b.command(world));
    }
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace rf
