/*
 * Exercises World::step end to end: driving and braking, timers, firing, collisions with tanks,
 * obstacles and walls, shell hits and damage, respawn and protection timing, the end of a match,
 * non-finite input and determinism. Most tests start from openArena, set tank or shell fields
 * directly, step with explicit commands, and then check the returned WorldEvents and the resulting
 * state. stepsUntil counts steps up to a condition, so several expected values are step numbers
 * rather than durations.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "TankSimulation/World.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

using Event = WorldEvent;

Arena openArena() {
    // A 200 by 200 arena with wall height 4, no obstacles, and four spawn points along y = 0 at x
    // = -30, -10, 10 and 30, all facing heading 0.
    return Arena({200, 200}, 4, {},
                 {{{-30, 0}, 0.0f}, {{-10, 0}, 0.0f}, {{10, 0}, 0.0f}, {{30, 0}, 0.0f}});
}

World openWorld(std::int64_t tanks, MatchRules rules = MatchRules::standard) {
    return World(openArena(), TankTuning::standard, rules, tanks);
}

// A command that only fires.
const TankCommand fireCommand{0, 0, 0, 0, true};

// Steps until `done` holds, returning the number of steps taken (at most `limit`).
template <typename Done>
int stepsUntil(World& world, const TankCommands& commands, Done done, int limit = 100000) {
    // n starts at 1, so the result counts the step that made done true; -1 means the limit passed
    // first.
    for (int n = 1; n <= limit; ++n) {
        const auto events = world.step(commands);
        if (done(world, events)) return n;
    }
    return -1;
}

template <typename Case>
bool contains(const std::vector<WorldEvent>& events) {
    // as<Case>() returns a pointer to that alternative or null, which is used here as a test.
    return std::any_of(events.begin(), events.end(),
                       [](const WorldEvent& e) { return e.as<Case>(); });
}

TEST(WorldStepTest, DriveFromRestAndBraking) {
    World world = openWorld(2);
    world.step({{TankID{0}, {1, 0, 0, 0, false}}, {TankID{1}, {-1, 0, 0, 0, false}}});
    // One full-throttle step from rest gives 0.20000002 rather than 0.2f, so the check is on exact
    // bits.
    EXPECT_BITS_EQ(world.tanks[0].speed, 0.20000002f);
    EXPECT_BITS_EQ(world.tanks[1].speed, -0.20000002f);

    world.tanks[0].speed = TankTuning::standard.maxForwardSpeed;
    std::vector<float> speeds;
    for (int i = 0; i < 40; ++i) {
        world.step({{TankID{0}, {-1, 0, 0, 0, false}}});
        speeds.push_back(world.tanks[0].speed);
    }
    // Braking against the motion removes 0.3 per step from full speed 11.25.
    EXPECT_NEAR(speeds[0], 11.25f - 0.3f, 1e-5f);
    const auto firstNegative =
        std::find_if(speeds.begin(), speeds.end(), [](float s) { return s < 0; });
    ASSERT_NE(speeds.end(), firstNegative);
    // Once the speed is past zero, reverse acceleration adds 0.2 per step, visible as the gap
    // between consecutive negative speeds.
    EXPECT_NEAR(*firstNegative - *(firstNegative + 1), 0.2f, 1e-5f);  // then accelerating back

    // From full speed an idle command stops the tank in 38 steps.
    World idle = openWorld(1);
    idle.tanks[0].speed = TankTuning::standard.maxForwardSpeed;
    // Coasting loses 18 × stepDuration per step (see the idle test), so the count is 11.25 divided
    // by that loss, rounded up.
    EXPECT_EQ(stepsUntil(idle, {}, [](const World& w, auto&) { return w.tanks[0].speed == 0.0f; }),
              38);
}

TEST(WorldStepTest, IdleStepCountsDownCooldownAndProtection) {
    World world = openWorld(1);
    world.tanks[0].fireCooldown = 0.5f;
    world.tanks[0].protection = 0.01f;
    world.tanks[0].speed = 2.0f;
    // A command for an id with no tank is ignored; tank 0 is treated as idle.
    world.step({{TankID{77}, {1, 1, 1, 1, true}}});  // no such tank: ignored
    EXPECT_BITS_EQ(world.tanks[0].fireCooldown, 0.5f - World::stepDuration);
    // A protection of 0.01, shorter than one step, stops at 0 rather than going negative.
    EXPECT_EQ(world.tanks[0].protection, 0.0f);
    EXPECT_BITS_EQ(world.tanks[0].speed, 2.0f - World::stepDuration * 18.0f);
    EXPECT_TRUE(world.shells.empty());
}

TEST(WorldStepTest, TurretDeltaIsAddedOnce) {
    World world = openWorld(1);
    world.step({{TankID{0}, {0, 0, 0, 0.5f, false}}});
    // The turret delta is added once to the turret heading and leaves the hull alone.
    EXPECT_BITS_EQ(world.tanks[0].turretHeading, 0.5f);
    EXPECT_EQ(world.tanks[0].hullHeading, 0.0f);
}

TEST(WorldStepTest, FiringSpendsAnIdAndCreatesAShell) {
    World world = openWorld(1);
    world.tanks[0].fireCooldown = 0.016f;  // the drive takes it to 0 first
    const auto events = world.step({{TankID{0}, fireCommand}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Event(Event::ShellFired{ShellID{1}, TankID{0}}));
    ASSERT_EQ(world.shells.size(), 1u);
    const Shell& shell = world.shells[0];
    // Spending id 1 moves the counter to 2.
    EXPECT_EQ(world.nextShellID, 2);
    EXPECT_EQ(world.tanks[0].fireCooldown, TankTuning::standard.fireInterval);
    // Advanced once in the step that fired it.
    EXPECT_EQ(shell.age, World::stepDuration);
    // At heading 0 the shell flies at 45 along -y, the tank's forward direction.
    EXPECT_EQ(shell.velocity, (Vec2{0, -45}));
    // The shell starts 3.4 ahead of the tank's origin and then moves one step.
    EXPECT_BITS_EQ(shell.position.y, -3.4f + (-45.0f * World::stepDuration));
}

// When the muzzle lies beyond the wall, the shot still spends an id and a cooldown, but it is
// reported at once as an impact on the wall's inward normal, and no shell remains.
TEST(WorldStepTest, BlockedBarrelImpactsWithoutAShell) {
    World world = openWorld(1);
    world.tanks[0].position = {0, -98.5f};  // the muzzle lies beyond the wall at y = -100
    const auto events = world.step({{TankID{0}, fireCommand}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], Event(Event::ShellFired{ShellID{1}, TankID{0}}));
    const auto* impact = events[1].as<Event::ShellImpact>();
    ASSERT_NE(nullptr, impact);
    EXPECT_EQ(impact->shell, ShellID{1});
    EXPECT_EQ(impact->normal, (Vec2{0, 1}));
    EXPECT_TRUE(world.shells.empty());
    EXPECT_EQ(world.nextShellID, 2);
    // The cooldown was reset as for a normal shot.
    EXPECT_GT(world.tanks[0].fireCooldown, 0.5f);
}

// Tanks at the same point have no direction between them; they are pushed 1.7 each along y, with
// the lower id going to +y.
TEST(WorldStepTest, CoincidentTanksPartAlongTheLowerIdsDirection) {
    World world = openWorld(2);
    world.tanks[0].position = {0, 0};
    world.tanks[1].position = {0, 0};
    world.step({});
    EXPECT_EQ(world.tanks[0].position, (Vec2{0, 1.7f}));
    EXPECT_EQ(world.tanks[1].position, (Vec2{0, -1.7f}));
}

TEST(WorldStepTest, TanksStayOutOfObstaclesAndInsideWalls) {
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 4);
    const TankCommands commands{{TankID{0}, {1, 0.3f, 0, 0, false}},
                                {TankID{1}, {1, 0, 0, 0, false}},
                                {TankID{2}, {1, -0.2f, 0, 0, false}},
                                {TankID{3}, {-1, 0, 0, 0, false}}};
    for (int i = 0; i < 600; ++i) world.step(commands);
    // The standard arena's walls lie at ±30, so a tank's centre may come no closer than its
    // collision radius.
    const float limit = 30.0f - TankTuning::standard.collisionRadius;
    for (const Tank& t : world.tanks) {
        EXPECT_LE(std::fabs(t.position.x), limit);
        EXPECT_LE(std::fabs(t.position.y), limit);
        for (const Obstacle& o : world.arena.obstacles) {
            EXPECT_FALSE(
                o.footprint().pushOut(t.position, TankTuning::standard.collisionRadius - 0.01f))
                << t.id.description() << " inside obstacle " << o.id;
        }
    }
}

// A world with a shell from tank 0 about to reach tank 1 at (0, -10).
World shellAimedAtTank1(std::int64_t health) {
    World world = openWorld(2);
    world.tanks[0].position = {0, 50};
    world.tanks[1].position = {0, -10};
    world.tanks[1].health = health;
    // Shell 5 is 2.1 from the tank and shell 6 trails it by 0.1, both moving at -45 toward tank 1.
    world.shells = {Shell(ShellID{5}, TankID{0}, {0, -7.9f}, {0, -45}),
                    Shell(ShellID{6}, TankID{0}, {0, -7.8f}, {0, -45})};
    // Continues the id sequence after the two placed shells.
    world.nextShellID = 7;
    return world;
}

// With health 1, the first shell destroys tank 1, and the second then passes through because
// destroyed tanks are not hit. The events come in the order hit, damage (health left 0),
// destroyed; the respawn timer starts at 3.0.
TEST(WorldStepTest, SecondShellFliesThroughATankTheFirstDestroyed) {
    World world = shellAimedAtTank1(1);
    const auto events = world.step({});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].as<Event::ShellHitTank>());
    EXPECT_EQ(events[1], Event(Event::TankDamaged{TankID{1}, TankID{0}, 0}));
    EXPECT_EQ(events[2], Event(Event::TankDestroyed{TankID{1}, TankID{0}}));
    ASSERT_EQ(world.shells.size(), 1u);
    EXPECT_EQ(world.shells[0].id, ShellID{6});
    EXPECT_EQ(world.tanks[0].kills, 1);
    EXPECT_EQ(world.tanks[1].deaths, 1);
    EXPECT_EQ(world.tanks[1].life, LifeState::destroyed(3.0f));
}

TEST(WorldStepTest, HitsThatDoNoDamage) {
    struct Case {
        const char* name;
        void (*prepare)(World&);
    };
    // Each case keeps one shell and blocks damage: spawn protection, or a match already over. The
    // hit is still reported and the shell is used up, but health stays 3.
    const Case cases[] = {
        {"protected", [](World& w) { w.tanks[1].protection = 1.0f; }},
        {"match over", [](World& w) { w.phase = MatchPhase::over(std::nullopt); }},
    };
    for (const auto& c : cases) {
        World world = shellAimedAtTank1(3);
        world.shells.pop_back();
        c.prepare(world);
        const auto events = world.step({});
        ASSERT_EQ(events.size(), 1u) << c.name;
        const auto* hit = events[0].as<Event::ShellHitTank>();
        ASSERT_NE(nullptr, hit) << c.name;
        EXPECT_EQ(hit->tank, TankID{1});
        EXPECT_EQ(world.tanks[1].health, 3) << c.name;
        EXPECT_TRUE(world.shells.empty()) << c.name;
    }
}

TEST(WorldStepTest, KillByADepartedTankCountsOnlyTheDeath) {
    World world = shellAimedAtTank1(1);
    world.shells.pop_back();
    // Removing the shooter before the hit leaves the victim as the only tank, at index 0.
    world.removeTank(TankID{0});
    world.step({});
    EXPECT_EQ(world.tanks[0].deaths, 1);
    // No kill is credited because the shooter is gone.
    EXPECT_EQ(world.tanks[0].kills, 0);
}

TEST(WorldStepTest, TankBeatsObstacleOnEqualT) {
    // A shell that starts inside both a box and a tank meets both at t 0.
    Arena arena = openArena();
    // The box spans y from -10 to -8, so the shell at -8.5 starts inside it and also within the
    // tank's collision radius.
    arena.obstacles = {{1, Obstacle::Shape::box, {0, -9}, {10, 4, 2}, 0}};
    World world(arena, TankTuning::standard, MatchRules::standard, 2);
    world.tanks[0].position = {0, 50};
    world.tanks[1].position = {0, -8.0f - TankTuning::standard.collisionRadius};
    world.phase = MatchPhase::over(std::nullopt);  // keeps the tank where it is put
    world.shells = {Shell(ShellID{1}, TankID{0}, {0, -8.5f}, {0, -45})};
    const auto events = world.step({});
    ASSERT_EQ(events.size(), 1u);
    // Only the tank hit is reported; the obstacle impact at the same t loses the tie.
    EXPECT_TRUE(events[0].as<Event::ShellHitTank>());
}

TEST(WorldStepTest, Timings) {
    // A destroyed tank comes back in the 181st step after its death.
    World respawn = shellAimedAtTank1(1);
    respawn.shells.pop_back();
    respawn.step({});
    ASSERT_FALSE(respawn.tanks[1].isAlive());
    EXPECT_EQ(stepsUntil(respawn, {},
                         [](const World&, const auto& events) {
                             return contains<Event::TankRespawned>(events);
                         }),
              181);
    // A respawned tank gets the full spawn protection and full health.
    EXPECT_EQ(respawn.tanks[1].protection, TankTuning::standard.spawnProtection);
    EXPECT_EQ(respawn.tanks[1].health, 3);

    // Protection given at a respawn in step N lasts through step N + 90.
    int protectedSteps =
        stepsUntil(respawn, {}, [](const World& w, auto&) { return !w.tanks[1].isProtected(); });
    EXPECT_EQ(protectedSteps, 91);

    // Fire held: a shot every 33 steps; a free shell expires on its 241st advance.
    World shooter = openWorld(1);
    // The first shot goes off in step 1; holding fire, the next one comes 33 steps later.
    shooter.step({{TankID{0}, fireCommand}});
    EXPECT_EQ(stepsUntil(shooter, {{TankID{0}, fireCommand}},
                         [](const World&, const auto& events) {
                             return contains<Event::ShellFired>(events);
                         }),
              33);
    World lonely = openWorld(1);
    // With turret heading 0 and a 1000 by 1000 arena, the shell meets nothing. The count starts
    // after the firing step, which already moved the shell once, so 240 here is its 241st move.
    lonely.tanks[0].turretHeading = 0.0f;
    lonely.arena.size = {1000, 1000};
    lonely.step({{TankID{0}, fireCommand}});
    EXPECT_EQ(stepsUntil(lonely, {},
                         [](const World&, const auto& events) {
                             return contains<Event::ShellExpired>(events);
                         }),
              240);
}

TEST(WorldStepTest, MatchEndsAndTimeStopsButTicksGoOn) {
    World world = shellAimedAtTank1(1);
    // A kill target of 1 ends the match on the first kill, with MatchEnded as the last event of
    // that step.
    world.rules.killTarget = 1;
    world.shells.pop_back();
    const auto events = world.step({});
    EXPECT_EQ(events.back(), Event(Event::MatchEnded{TankID{0}}));
    EXPECT_EQ(world.phase, MatchPhase::over(TankID{0}));
    const float elapsed = world.elapsed;
    const Tank before = world.tanks[0];
    // Once the match is over, the tick still advances, but elapsed time and tanks stay frozen and
    // commands are ignored.
    world.step({{TankID{0}, {1, 1, 1, 0, true}}});
    EXPECT_EQ(world.tick, 2u);
    EXPECT_EQ(world.elapsed, elapsed);
    EXPECT_EQ(world.tanks[0], before);

    struct Case {
        float timeLimit;
        int endingStep;
    };
    // Each time limit ends the match, with no winner, at the given step number; the 20000-step cap
    // covers the longer case.
    for (const Case c : {Case{60, 3601}, Case{300, 18002}}) {
        World timed = openWorld(2, {10, c.timeLimit});
        const int steps = stepsUntil(
            timed, {}, [](const World& w, auto&) { return w.isMatchOver(); }, 20000);
        EXPECT_EQ(steps, c.endingStep) << c.timeLimit;
        EXPECT_EQ(timed.phase, MatchPhase::over(std::nullopt));
    }
}

TEST(WorldStepTest, NonFiniteCommandsAndTuningNeitherStopNorMisbehave) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 4);
    // The only check is that all 120 steps finish, with an infinite shell speed and NaN, infinite
    // and huge command values.
    world.tuning.shellSpeed = inf;
    for (int i = 0; i < 120; ++i) {
        world.step({{TankID{0}, {nan, nan, nan, nan, true}},
                    {TankID{1}, {inf, -inf, inf, inf, true}},
                    {TankID{2}, {1, 1, 1, 1e30f, true}}});
    }
    EXPECT_EQ(world.tick, 120u);
}

// Stepping is deterministic: a copied world fed the same commands produces equal events at every
// step and an equal world at the end.
TEST(WorldStepTest, EqualWorldsStepEqually) {
    World a(Arena(ArenaSize::small), TankTuning::standard, MatchRules::standard, 4);
    World b = a;
    std::vector<WorldEvent> eventsA;
    std::vector<WorldEvent> eventsB;
    for (int i = 0; i < 300; ++i) {
        // Tanks 1 and 3 get no command, and tank 0 fires only on every seventh step.
        const TankCommands commands{{TankID{0}, {1, 0.4f, -0.3f, 0.01f, i % 7 == 0}},
                                    {TankID{2}, {0.5f, -1, 1, 0, true}}};
        a.step(commands, eventsA);
        b.step(commands, eventsB);
        ASSERT_EQ(eventsA, eventsB);
    }
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace rf
