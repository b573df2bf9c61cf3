/*
 * Tests the WireCodec validators that judge values on their way onto or off the wire. Each test
 * starts from a fixture that passes, changes one thing, and checks which malformed reason comes
 * back. The cases pin the limits: coordinates within 8192, angles within 10000, and counts and ids
 * that fit their fields. Where a value has several faults, they also show which check runs first.
 * JoinGrant validation adds cross checks between roster, snapshot and grant and also runs the
 * client snapshot check.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankNetworking/Wire/WireValidation.hpp"
#include "WireFixtures.hpp"
#include "WireTestSupport.hpp"

namespace rf::testing {
namespace {

// Each case changes a valid value and expects the check to refuse it with `reason`, or to
// pass when `reason` is null.
template <typename Value>
struct CheckCase {
    const char* name;
    // Mutates the copy of the valid value; an empty lambda leaves it valid.
    std::function<void(Value&)> change;
    const char* reason;
};

// Each case works on its own copy of valid, so changes never leak between cases. The expected
// error must match both in kind and in reason string.
template <typename Value, typename Check>
void expectChecks(const Value& valid, const std::vector<CheckCase<Value>>& cases, Check check) {
    for (const auto& c : cases) {
        Value value = valid;
        c.change(value);
        const auto error = wireErrorOf([&] { check(value); });
        if (c.reason == nullptr) {
            EXPECT_EQ(error, std::nullopt) << c.name;
        } else {
            EXPECT_EQ(error, WireError::malformed(c.reason)) << c.name;
        }
    }
}

TEST(WireValidation, PositionsAndAngles) {
    // Coordinates of magnitude up to 8192 pass, inclusive at both signs. Values just beyond that,
    // NaN and infinity all fail with the single reason "position".
    const std::pair<Vec2, bool> positions[] = {
        {{8192.0f, -8192.0f}, true}, {{8192.001f, 0.0f}, false}, {{0.0f, -8192.001f}, false},
        {{NAN, 0.0f}, false},        {{0.0f, INFINITY}, false},
    };
    for (const auto& c : positions) {
        EXPECT_EQ(wireErrorOf([&] { WireCodec::validatePosition(c.first); }),
                  c.second ? std::nullopt : std::optional(WireError::malformed("position")))
            << c.first.x << ", " << c.first.y;
    }
    // Angles may reach 10000 in magnitude, so 7.0, more than a full turn, still passes; only size
    // and finiteness are judged.
    const std::pair<float, bool> angles[] = {
        {-10000.0f, true}, {10000.5f, false}, {NAN, false}, {7.0f, true}};
    for (const auto& c : angles) {
        EXPECT_EQ(wireErrorOf([&] { WireCodec::validateAngle(c.first); }),
                  c.second ? std::nullopt : std::optional(WireError::malformed("angle")))
            << c.first;
    }
}

// Arena checks: width, depth and wall height have lower limits, and spawn points must exist.
// Obstacle ids must be unique, and every obstacle and spawn point also goes through the position
// and angle checks.
TEST(WireValidation, Arena) {
    expectChecks<Arena>(
        smallArena(),
        {
            {"valid", [](Arena&) {}, nullptr},
            {"smallest extents",
             [](Arena& a) {
                 // A 4096-by-1 arena with wall 0.01, no obstacles and one default spawn passes, so
                 // that is a complete arena.
                 a.size = {4096.0f, 1.0f};
                 a.wallHeight = 0.01f;
                 a.obstacles.clear();
                 a.spawnPoints = {SpawnPoint{}};
             },
             nullptr},
            {"width 0.5",
             [](Arena& a) {
                 a.size = {0.5f, 100.0f};
             },
             "arena width"},
            {"width NaN", [](Arena& a) { a.size.x = NAN; }, "arena width"},
            {"depth 0",
             [](Arena& a) {
                 a.size = {100.0f, 0.0f};
             },
             "arena depth"},
            {"wall below 0.01", [](Arena& a) { a.wallHeight = 0.0099f; }, "wall height"},
            {"no spawn points", [](Arena& a) { a.spawnPoints.clear(); },
             "arena has no spawn points"},
            {"duplicate obstacle id before sizes",
             [](Arena& a) {
                 // The copy repeats id 1 and has a zero size, yet the duplicate is what gets
                 // reported, so ids are checked before any obstacle size.
                 a.obstacles.push_back(a.obstacles[0]);
                 a.obstacles[1].size = {};
             },
             "duplicate obstacle id"},
            {"obstacle centre",
             [](Arena& a) {
                 a.obstacles[0].center = {9000.0f, 0.0f};
             },
             "position"},
            {"obstacle height 0", [](Arena& a) { a.obstacles[0].size.y = 0.0f; }, "obstacle size"},
            {"obstacle depth too large", [](Arena& a) { a.obstacles[0].size.z = 4097.0f; },
             "obstacle size"},
            {"obstacle yaw", [](Arena& a) { a.obstacles[0].yaw = -20000.0f; }, "angle"},
            {"spawn on the wall",
             [](Arena& a) {
                 // The fixture is 100 by 60, so its edges lie at x = ±50 and y = ±30. A spawn
                 // exactly on the corner counts as inside, while 50.01 is outside.
                 a.spawnPoints[0].position = {50.0f, -30.0f};
             },
             nullptr},
            {"spawn beyond the wall",
             [](Arena& a) {
                 a.spawnPoints[0].position = {50.01f, 0.0f};
             },
             "spawn outside arena"},
            {"spawn far away is a position",
             [](Arena& a) {
                 // 9000 is also outside the arena, but the position limit is checked first and
                 // names the fault.
                 a.spawnPoints[0].position = {9000.0f, 0.0f};
             },
             "position"},
            {"spawn heading", [](Arena& a) { a.spawnPoints[1].heading = NAN; }, "angle"},
        },
        [](const Arena& a) { WireCodec::validate(a); });
}

// Tuning limits: a fire interval of 0.001 passes and 0.0005 fails, and a shell lifetime over a day
// fails, both as "weapon interval". The respawn delay may be zero, but negative spawn protection
// fails. Max health 256 and shell damage 0 fail, zero shell speed and NaN braking fail as
// movement, and an oversized radius or a zero barrel height fails as a dimension.
TEST(WireValidation, Tuning) {
    expectChecks<TankTuning>(
        TankTuning::standard,
        {
            {"standard", [](TankTuning&) {}, nullptr},
            {"fire interval 0.001", [](TankTuning& t) { t.fireInterval = 0.001f; }, nullptr},
            {"fire interval 0.0005", [](TankTuning& t) { t.fireInterval = 0.0005f; },
             "weapon interval"},
            {"shell lifetime beyond a day", [](TankTuning& t) { t.shellLifetime = 90000.0f; },
             "weapon interval"},
            {"respawn delay 0", [](TankTuning& t) { t.respawnDelay = 0.0f; }, nullptr},
            {"negative protection", [](TankTuning& t) { t.spawnProtection = -1.0f; },
             "respawn tuning"},
            {"max health 256", [](TankTuning& t) { t.maxHealth = 256; }, "health tuning"},
            {"shell damage 0", [](TankTuning& t) { t.shellDamage = 0; }, "health tuning"},
            {"shell speed 0", [](TankTuning& t) { t.shellSpeed = 0.0f; }, "movement tuning"},
            {"braking NaN", [](TankTuning& t) { t.braking = NAN; }, "movement tuning"},
            {"collision radius too large", [](TankTuning& t) { t.collisionRadius = 5000.0f; },
             "tank dimension"},
            {"barrel height 0", [](TankTuning& t) { t.barrelHeight = 0.0f; }, "tank dimension"},
        },
        [](const TankTuning& t) { WireCodec::validate(t); });
}

// Tank checks: a destroyed tank needs exactly zero health and a countdown of at most a day, so
// 86400.5 fails. An alive tank may not have zero health, and speed is bounded in magnitude.
TEST(WireValidation, TankShellAndSnapshot) {
    expectChecks<Tank>(
        sampleTank(3),
        {
            {"destroyed, no health, countdown 3",
             [](Tank& t) {
                 t.life = LifeState::destroyed(3.0f);
                 t.health = 0;
             },
             nullptr},
            {"destroyed with health 5",
             [](Tank& t) {
                 t.life = LifeState::destroyed(3.0f);
                 t.health = 5;
             },
             "destroyed tank health"},
            {"destroyed, countdown beyond a day",
             [](Tank& t) {
                 t.life = LifeState::destroyed(86400.5f);
                 t.health = 0;
             },
             "respawn countdown"},
            {"alive with health 0", [](Tank& t) { t.health = 0; }, "alive tank health"},
            {"speed -4097", [](Tank& t) { t.speed = -4097.0f; }, "tank speed"},
        },
        [](const Tank& t) { WireCodec::validate(t); });

    // Snapshot checks: every shell id must sit below nextShellID, and round 0 is refused. Elapsed
    // time may reach seven days, 604800 seconds, and tank and shell ids must be unique.
    expectChecks<WorldSnapshot>(
        sampleSnapshot(2, 1),
        {
            {"valid", [](WorldSnapshot&) {}, nullptr},
            {"shell id equal to next",
             [](WorldSnapshot& s) {
                 // The fixture's shell has id 1 and next id 2; moving both to 7 makes the shell
                 // equal to next, which fails, while next 8 passes.
                 s.shells[0].id = ShellID{7};
                 s.nextShellID = 7;
             },
             "next shell id"},
            {"shell id below next",
             [](WorldSnapshot& s) {
                 s.shells[0].id = ShellID{7};
                 s.nextShellID = 8;
             },
             nullptr},
            {"round 0", [](WorldSnapshot& s) { s.round = 0; }, "round"},
            {"elapsed seven days", [](WorldSnapshot& s) { s.elapsed = 604800.0f; }, nullptr},
            {"elapsed NaN", [](WorldSnapshot& s) { s.elapsed = NAN; }, "elapsed time"},
            {"tank ids repeat", [](WorldSnapshot& s) { s.tanks[1].id = TankID{0}; },
             "duplicate tank id"},
            {"shell ids repeat", [](WorldSnapshot& s) { s.shells.push_back(s.shells[0]); },
             "duplicate shell id"},
        },
        [](const WorldSnapshot& s) { WireCodec::validate(s); });
}

// Roster checks: at most one host, with none allowed, unique player ids, and no more than 32
// players.
TEST(WireValidation, Roster) {
    const Player host{TankID{0}, "Host", 0, Player::Kind::host};
    const Player remote{TankID{1}, "Guest", 1, Player::Kind::remote};
    const Player bot{TankID{2}, "Bot", 2, Player::Kind::bot};
    expectChecks<Roster>(
        Roster({host, remote, bot}),
        {
            {"valid", [](Roster&) {}, nullptr},
            {"bots and remotes only",
             [&](Roster& r) {
                 r.players = {remote, bot};
             },
             nullptr},
            {"two hosts", [&](Roster& r) { r.players[1].kind = Player::Kind::host; },
             "host player count"},
            {"repeated id", [&](Roster& r) { r.players[2].id = TankID{1}; }, "duplicate player id"},
            {"33 players",
             [&](Roster& r) {
                 r.players.clear();
                 // Ids 0 to 32 are distinct and all belong to bots, so only the count can fail.
                 for (int id = 0; id < 33; ++id) {
                     r.players.push_back(Player{TankID{id}, "Bot", id, Player::Kind::bot});
                 }
             },
             "roster count"},
        },
        [](const Roster& r) { WireCodec::validate(r); });
}

// Grant checks: the token and the port must be nonzero, and the tank must fit the arena. The
// granted tank must be in the roster and not be a bot. Roster and snapshot must hold the same
// tanks with the same teams, and the granted team must match the local tank. Finally the snapshot
// must pass the client check against the tuning.
TEST(WireValidation, Grant) {
    expectChecks<JoinGrant>(
        sampleGrant(),
        {
            {"valid", [](JoinGrant&) {}, nullptr},
            {"token 0", [](JoinGrant& g) { g.token = 0; }, "datagram token"},
            {"port 0", [](JoinGrant& g) { g.udpPort = 0; }, "datagram port"},
            {"tank as wide as the arena is deep",
             [](JoinGrant& g) {
                 // Radius 3 makes the tank 6 wide in an arena 6 deep, which is refused; at radius
                 // 2.9 the tank is 5.8 wide and fits.
                 g.arena.size = {10.0f, 6.0f};
                 g.tuning.collisionRadius = 3.0f;
             },
             "tank does not fit arena"},
            {"tank just fits, later steps run",
             [](JoinGrant& g) {
                 g.arena.size = {10.0f, 6.0f};
                 g.tuning.collisionRadius = 2.9f;
                 // The zero token is still reported, so a tank that fits does not end the checks
                 // early.
                 g.token = 0;
             },
             "datagram token"},
            {"tank just fits",
             [](JoinGrant& g) {
                 g.arena.size = {10.0f, 6.0f};
                 g.tuning.collisionRadius = 2.9f;
             },
             nullptr},
            {"granted tank is a bot",
             [](JoinGrant& g) { g.roster.players[1].kind = Player::Kind::bot; },
             "granted player kind"},
            {"granted tank not in the roster", [](JoinGrant& g) { g.tankID = TankID{5}; },
             "granted player kind"},
            {"roster lists a tank the snapshot lacks",
             [](JoinGrant& g) { g.snapshot.tanks.pop_back(); }, "grant membership"},
            {"snapshot holds a tank the roster lacks",
             [](JoinGrant& g) { g.roster.players.pop_back(); }, "grant membership"},
            {"team differs from the roster", [](JoinGrant& g) { g.snapshot.tanks[2].team = 7; },
             "grant teams"},
            {"granted team differs", [](JoinGrant& g) { g.team = 2; }, "local tank membership"},
            {"then the client check", [](JoinGrant& g) { g.snapshot.tanks[0].health = 4; },
             "tank health exceeds tuning"},
        },
        [](const JoinGrant& g) { WireCodec::validate(g); });
}

// This is the check a client runs on a received snapshot. Its own tank must be present with its
// own team. Each tank's health, cooldown, protection and respawn countdown must not exceed the
// standard tuning, and a NaN cooldown fails as well.
TEST(WireValidation, ClientSnapshot) {
    struct Input {
        // Three tanks and no shells, so only the tank fields can fail.
        WorldSnapshot snapshot = sampleSnapshot(3, 0);
        // Tank 1 with team 1 matches the fixture's tank 1 as it stands, so the unchanged input
        // passes.
        TankID local{1};
        std::int64_t team = 1;
    };
    expectChecks<Input>(
        Input{},
        {
            {"valid", [](Input&) {}, nullptr},
            {"own id with another team", [](Input& in) { in.team = 2; }, "local tank membership"},
            {"own tank missing", [](Input& in) { in.local = TankID{9}; }, "local tank membership"},
            {"health above max", [](Input& in) { in.snapshot.tanks[2].health = 4; },
             "tank health exceeds tuning"},
            {"cooldown above interval", [](Input& in) { in.snapshot.tanks[0].fireCooldown = 0.6f; },
             "cooldown exceeds tuning"},
            {"NaN cooldown", [](Input& in) { in.snapshot.tanks[0].fireCooldown = NAN; },
             "cooldown exceeds tuning"},
            {"protection above spawn protection",
             [](Input& in) { in.snapshot.tanks[1].protection = 1.75f; },
             "protection exceeds tuning"},
            {"countdown above respawn delay",
             [](Input& in) {
                 // Zero health keeps the destroyed tank otherwise valid, so only the countdown of
                 // 3.5 crosses the respawn-delay limit.
                 in.snapshot.tanks[1].life = LifeState::destroyed(3.5f);
                 in.snapshot.tanks[1].health = 0;
             },
             "countdown exceeds tuning"},
            {"countdown equal to respawn delay",
             [](Input& in) {
                 // A countdown exactly at the limit passes, so the comparison is not strict.
                 in.snapshot.tanks[1].life = LifeState::destroyed(3.0f);
                 in.snapshot.tanks[1].health = 0;
             },
             nullptr},
        },
        [](const Input& in) {
            // The standard tuning is passed in directly, so the limits come from it and not from
            // anything in the snapshot.
            WireCodec::validate(in.snapshot, TankTuning::standard, in.local, in.team);
        });
}

}  // namespace
}  // namespace rf::testing
