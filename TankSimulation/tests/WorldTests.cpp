/*
 * Exercises World: building from an arena's spawn points, tank id allocation, spawn point choice,
 * round resets, shell and tank replacement, snapshots, line of sight, and the scoring and
 * match-end rules. Helpers set tanks, shells or scores directly on the public fields, so each test
 * can pin one rule with hand-picked numbers. Death tests check that impossible setups abort with a
 * message naming the cause.
 */
#include <limits>

#include "TankSimulation/World.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

// An open arena with four spawn points on a line, far from the walls.
Arena openWorldTestArena() {
    // The order matters: tests address these points by index, and distances to them decide the
    // spawn choices traced below.
    return Arena({200, 200}, 4, {},
                 {{{-30, 0}, 0.0f}, {{-10, 0}, 0.0f}, {{10, 0}, 0.0f}, {{30, 0}, 0.0f}});
}

// Only the id and owner vary, so two shell lists compare equal exactly when their ids and owners
// match in order.
Shell shellOwnedBy(std::int64_t id, std::int64_t owner) {
    return Shell(ShellID{id}, TankID{owner}, {0, 0}, {1, 0});
}

// Raw ids in the order World keeps its tanks, so ordering can be checked against a plain vector.
std::vector<std::int64_t> ids(const World& world) {
    std::vector<std::int64_t> result;
    for (const Tank& t : world.tanks) result.push_back(t.id.rawValue);
    return result;
}

// Tank i gets id i, team i, and spawn point i's position and turret heading, with no protection
// and 3 health; the counters start at tick 0, round 1 and shell id 1.
TEST(WorldTest, NewWorldPutsTankIOnSpawnPointI) {
    const Arena& arena = Arena::standard();
    const World world(arena, TankTuning::standard, MatchRules::standard, 4);
    ASSERT_EQ(world.tanks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Tank& t = world.tanks[i];
        EXPECT_EQ(t.id.rawValue, static_cast<std::int64_t>(i));
        EXPECT_EQ(t.team, static_cast<std::int64_t>(i));
        EXPECT_EQ(t.position, arena.spawnPoints[i].position);
        EXPECT_EQ(t.turretHeading, arena.spawnPoints[i].heading);
        EXPECT_EQ(t.protection, 0.0f);
        EXPECT_EQ(t.health, 3);
    }
    EXPECT_EQ(world.tick, 0u);
    EXPECT_EQ(world.round, 1);
    EXPECT_EQ(world.nextShellID, 1);
    EXPECT_EQ(world.phase, MatchPhase::playing());
}

// A count above the spawn points and a negative count must both abort with a message naming
// tankCount.
TEST(WorldDeathTest, MoreTanksThanSpawnPointsStopsTheProcess) {
    EXPECT_DEATH(World(Arena::standard(), TankTuning::standard, MatchRules::standard, 5),
                 "tankCount");
    EXPECT_DEATH(World(Arena::standard(), TankTuning::standard, MatchRules::standard, -1),
                 "tankCount");
}

// With ids 0, 1 and 3 in use, a shell still owned by 2 blocks that id, so the lowest free id is 4;
// once the shell is gone, 2 is free again.
TEST(WorldTest, AvailableTankIDSkipsOwnersOfShellsInFlight) {
    World world(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 4);
    world.removeTank(TankID{2});
    world.shells = {shellOwnedBy(1, 2)};
    EXPECT_EQ(world.availableTankID(), TankID{4});
    world.shells.clear();
    EXPECT_EQ(world.availableTankID(), TankID{2});

    World full(Arena({60, 60}, 4, {}, {{{0, 0}, 0}}), TankTuning::standard, MatchRules::standard,
               0);
    // Ids 0 through 255 take the whole range, so nothing is left to hand out.
    for (std::int64_t i = 0; i <= 255; ++i) full.tanks.emplace_back(TankID{i}, i, Vec2{}, 0.0f, 3);
    EXPECT_EQ(full.availableTankID(), std::nullopt);
}

// Each refusal returns nothing and leaves the world equal to the copy taken before, shell
// included.
TEST(WorldTest, AddTankRefusesWithoutChange) {
    World world(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 2);
    world.shells = {shellOwnedBy(1, 5)};
    const World before = world;
    const struct {
        const char* name;
        std::int64_t id;
    } cases[] = {{"above 255", 256}, {"negative", -1}, {"in use", 1}, {"owns a shell", 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(world.addTank(TankID{c.id}, c.id), std::nullopt) << c.name;
        EXPECT_EQ(world, before) << c.name;
    }
}

// A tank re-added under a freed id is placed among the others by id rather than appended, gets the
// tuning's spawn protection, and is what tank() then returns.
TEST(WorldTest, AddTankKeepsIdOrderAndProtects) {
    World world(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 4);
    world.removeTank(TankID{2});
    const auto added = world.addTank(TankID{2}, 7);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(ids(world), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(added->team, 7);
    EXPECT_EQ(added->protection, TankTuning::standard.spawnProtection);
    EXPECT_EQ(world.tank(TankID{2}), added);
}

TEST(WorldTest, AddTankChoosesTheSpawnPoint) {
    // Every tank destroyed: the fallback, number of tanks mod spawn points.
    World three(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 3);
    // With every tank destroyed there is none to measure from: 3 tanks mod 4 spawn points picks
    // index 3, (30, 0).
    for (Tank& t : three.tanks) t.life = LifeState::destroyed(1.0f);
    EXPECT_EQ(three.addTank(TankID{9}, 9)->position, (Vec2{30, 0}));

    World five(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 4);
    // A fifth tank is pushed directly so the count is 5; 5 mod 4 picks index 1, (-10, 0).
    five.tanks.emplace_back(TankID{4}, 4, Vec2{}, 0.0f, 3);
    for (Tank& t : five.tanks) t.life = LifeState::destroyed(1.0f);
    EXPECT_EQ(five.addTank(TankID{9}, 9)->position, (Vec2{-10, 0}));

    // One live tank: the farthest spawn point.
    World one(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 1);
    // From (-25, 0) the spawn points lie 5, 15, 35 and 55 away, so (30, 0) wins.
    one.tanks[0].position = {-25, 0};
    EXPECT_EQ(one.addTank(TankID{1}, 1)->position, (Vec2{30, 0}));

    // Two spawn points equally far: the earlier one.
    World tie(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 1);
    // From the origin, (-30, 0) and (30, 0) are both 30 away; the lower index wins.
    tie.tanks[0].position = {0, 0};
    EXPECT_EQ(tie.addTank(TankID{1}, 1)->position, (Vec2{-30, 0}));
}

TEST(WorldDeathTest, AddingWithoutSpawnPointsStopsTheProcess) {
    World world(Arena({60, 60}, 4, {}, {}), TankTuning::standard, MatchRules::standard, 0);
    EXPECT_DEATH(world.addTank(TankID{0}, 0), "spawn point");
}

// The reset clears play state but keeps the tick and shell id counters, so shell ids stay unique
// across rounds.
TEST(WorldTest, StartNextRoundResetsPlayButNotTheCounters) {
    World world(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 3);
    world.tick = 500;
    world.nextShellID = 40;
    world.elapsed = 12.0f;
    world.phase = MatchPhase::over(TankID{1});
    world.shells = {shellOwnedBy(39, 1)};
    // Tank 1 is given a moved, turned and destroyed state; after the reset it must equal a freshly
    // constructed tank at spawn point 1 plus spawn protection, so none of that state survives.
    world.tanks[1] = Tank(TankID{1}, 1, {5, 5}, 0.3f, 0.4f, 2.0f, 0.2f, 1,
                          LifeState::destroyed(2.0f), 0.0f, 4, 2);
    world.startNextRound();
    EXPECT_EQ(world.round, 2);
    EXPECT_EQ(world.elapsed, 0.0f);
    EXPECT_EQ(world.phase, MatchPhase::playing());
    EXPECT_TRUE(world.shells.empty());
    EXPECT_EQ(world.tick, 500u);
    EXPECT_EQ(world.nextShellID, 40);
    Tank expected(TankID{1}, 1, {-10, 0}, 0.0f, 3);
    expected.protection = TankTuning::standard.spawnProtection;
    EXPECT_EQ(world.tanks[1], expected);

    // A round count that cannot grow stays where it is rather than overflowing.
    world.round = std::numeric_limits<std::int64_t>::max();
    world.startNextRound();
    EXPECT_EQ(world.round, std::numeric_limits<std::int64_t>::max());
}

// replaceShells drops every shell of the given owner and adds the given list, keeping other
// owners' shells in order; replaceTank matches by id and ignores an id not in the world.
TEST(WorldTest, ReplaceTankAndShells) {
    World world(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 2);
    world.shells = {shellOwnedBy(1, 0), shellOwnedBy(2, 1), shellOwnedBy(3, 0), shellOwnedBy(4, 1)};
    world.replaceShells(TankID{0}, {});
    EXPECT_EQ(world.shells, (std::vector<Shell>{shellOwnedBy(2, 1), shellOwnedBy(4, 1)}));
    world.replaceShells(TankID{1}, {shellOwnedBy(9, 1)});
    EXPECT_EQ(world.shells, (std::vector<Shell>{shellOwnedBy(9, 1)}));

    Tank moved = world.tanks[1];
    moved.position = {3, 4};
    world.replaceTank(moved);
    EXPECT_EQ(world.tanks[1], moved);
    const World before = world;
    world.replaceTank(Tank(TankID{7}, 7, {}, 0.0f, 3));
    EXPECT_EQ(world, before);
}

TEST(WorldTest, SnapshotRoundTrip) {
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 4);
    // Fifty steps with a command for tank 0 give the snapshot a non-initial state to carry.
    for (int i = 0; i < 50; ++i) world.step({{TankID{0}, TankCommand{1, 0.5f, 0, 0, true}}});
    const WorldSnapshot snapshot = world.snapshot();
    EXPECT_EQ(snapshot.tick, world.tick);
    World copy = world;
    // Applying the snapshot to a copy, or building a world from arena, tuning, rules and snapshot,
    // must both reproduce the original exactly.
    copy.apply(snapshot);
    EXPECT_EQ(copy, world);
    EXPECT_EQ(World(world.arena, world.tuning, world.rules, snapshot), world);
}

// The tank sits on the first segment yet does not block it; the second segment is expected to be
// blocked by the standard arena itself.
TEST(WorldTest, LineOfSightIgnoresTanks) {
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 1);
    world.tanks[0].position = {0, 25};
    EXPECT_TRUE(world.hasLineOfSight({-5, 25}, {5, 25}));
    EXPECT_FALSE(world.hasLineOfSight({-14, 20}, {-14, 0}));
}

// Scoring.

World withScores(std::initializer_list<std::array<std::int64_t, 3>> idKillsDeaths) {
    // Starts empty and pushes tanks in the given order, each id doubling as its team, so scoring
    // sees exactly the listed kills and deaths.
    World world(openWorldTestArena(), TankTuning::standard, MatchRules::standard, 0);
    for (const auto& [id, kills, deaths] : idKillsDeaths) {
        Tank t(TankID{id}, id, {}, 0.0f, 3);
        t.kills = kills;
        t.deaths = deaths;
        world.tanks.push_back(t);
    }
    return world;
}

// Most kills first, then fewest deaths: tank 1 with 5 kills leads, and of the two with 3 kills,
// tank 0 with no deaths precedes tank 2.
TEST(ScoringTest, ScoresBestFirst) {
    const World world = withScores({{0, 3, 0}, {1, 5, 4}, {2, 3, 1}});
    const std::vector<ScoreEntry> expected{
        {TankID{1}, 1, 5, 4}, {TankID{0}, 0, 3, 0}, {TankID{2}, 2, 3, 1}};
    EXPECT_EQ(world.scores(), expected);
}

// No tanks means no leader; a lone tank leads even with no kills.
TEST(ScoringTest, Leader) {
    EXPECT_EQ(withScores({}).leader(), std::nullopt);
    EXPECT_EQ(withScores({{4, 0, 0}}).leader(), TankID{4});
    // Equal top kills give no leader even when deaths differ, unlike the score order.
    EXPECT_EQ(withScores({{0, 2, 0}, {1, 2, 5}}).leader(), std::nullopt);
    EXPECT_EQ(withScores({{0, 1, 0}, {1, 2, 5}, {2, 0, 0}}).leader(), TankID{1});
}

// Elapsed 100 leaving 200 implies a standard limit of 300; past the limit the result clamps to 0,
// and a zero or NaN limit means no limit at all.
TEST(ScoringTest, TimeRemaining) {
    World world = withScores({});
    world.elapsed = 100.0f;
    EXPECT_EQ(world.timeRemaining(), 200.0f);
    world.elapsed = 301.0f;
    EXPECT_EQ(world.timeRemaining(), 0.0f);
    world.rules.timeLimit = 0.0f;
    EXPECT_EQ(world.timeRemaining(), std::nullopt);
    world.rules.timeLimit = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(world.timeRemaining(), std::nullopt);
}

struct MatchEndCase {
    const char* name;
    MatchRules rules;
    float elapsed;
    std::initializer_list<std::array<std::int64_t, 3>> scores;
    std::optional<MatchPhase> expected;  // none: still playing
};

// Ending at elapsed 60 under a 60 limit shows the time check is inclusive; a kill tie at time up
// is a draw, two tanks reaching the target are settled by score order, and zero for both
// conditions never ends the match.
TEST(ScoringTest, CheckMatchEnd) {
    const MatchEndCase cases[] = {
        {"kill target reached", {1, 300}, 1, {{0, 0, 1}, {1, 1, 0}}, MatchPhase::over(TankID{1})},
        {"two reach it: score order decides",
         {2, 300},
         1,
         {{0, 2, 1}, {1, 2, 0}},
         MatchPhase::over(TankID{1})},
        {"time up, level on kills",
         {10, 60},
         60,
         {{0, 2, 1}, {1, 2, 0}},
         MatchPhase::over(std::nullopt)},
        {"time up, a leader", {10, 60}, 61, {{0, 3, 1}, {1, 2, 0}}, MatchPhase::over(TankID{0})},
        {"time up, no tanks", {10, 60}, 61, {}, MatchPhase::over(std::nullopt)},
        {"both conditions off", {0, 0}, 1e6f, {{0, 99, 0}}, std::nullopt},
        {"neither reached", {10, 60}, 59, {{0, 9, 0}}, std::nullopt},
    };
    // An ended case must set the phase and emit exactly one MatchEnded event with the same winner;
    // a continuing one must leave both untouched.
    for (const auto& c : cases) {
        World world = withScores(c.scores);
        world.rules = c.rules;
        world.elapsed = c.elapsed;
        std::vector<WorldEvent> events;
        world.checkMatchEnd(events);
        if (c.expected) {
            EXPECT_EQ(world.phase, *c.expected) << c.name;
            ASSERT_EQ(events.size(), 1u) << c.name;
            EXPECT_EQ(events[0], WorldEvent(WorldEvent::MatchEnded{c.expected->winner()}))
                << c.name;
        } else {
            EXPECT_EQ(world.phase, MatchPhase::playing()) << c.name;
            EXPECT_TRUE(events.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace rf
