/*
 * Checks decoded arenas, tunings, tanks, shells and snapshots against fixed bounds and against
 * each other, throwing WireError::malformed through fail at the first check that does not hold.
 * The readers in WireValues call the single-value checks and the plain snapshot check as they
 * decode. The overload that also takes a tuning, a tank id and a team is not called by those
 * readers.
 */
#include "TankNetworking/Wire/WireValidation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "TankNetworking/Wire/IdList.hpp"
#include "TankNetworking/Wire/WireError.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankTuning.hpp"
#include "TankSimulation/World.hpp"

namespace rf::WireCodec {

namespace {

// Bounds of received values. Far beyond anything a real match produces, tight enough
// that no later arithmetic on them overflows or loses all precision.
constexpr float maxCoordinate = 8192.0f;
constexpr float maxArenaExtent = 4096.0f;  // also speeds and tuning magnitudes
constexpr float maxAngle = 10000.0f;
constexpr float maxDuration = 86400.0f;  // a day, for any countdown or interval
constexpr float maxElapsed = 604800.0f;  // seven days of one round
constexpr float minArenaExtent = 1.0f;
constexpr float minDimension = std::bit_cast<float>(0x3C23D70Au);  // 0.01
constexpr float minInterval = std::bit_cast<float>(0x3A83126Fu);   // 0.001
constexpr std::int64_t maxHealthPoints = 255;

// Every check reports through this, so each failure is the malformed case with a fixed literal
// reason; [[noreturn]] lets a check end on the call.
[[noreturn]] void fail(const char* reason) { throw WireError::malformed(reason); }

// Finite and a <= v <= b; NaN and infinities fail.
bool within(float v, float a, float b) { return a <= v && v <= b; }
// Finite and |v| <= b.
bool magnitudeAtMost(float v, float b) { return std::fabs(v) <= b; }

}  // namespace

// std::fabs of a NaN compares false against the bound, so a NaN in either component fails as
// "position", as does an infinity.
void validatePosition(Vec2 position) {
    if (!magnitudeAtMost(position.x, maxCoordinate) ||
        !magnitudeAtMost(position.y, maxCoordinate)) {
        fail("position");
    }
}

void validateAngle(float angle) {
    if (!magnitudeAtMost(angle, maxAngle)) {
        fail("angle");
    }
}

void validate(const Arena& arena) {
    // Both ends are inclusive: a width of 0.5 fails, while 1 and 4096 pass.
    if (!within(arena.size.x, minArenaExtent, maxArenaExtent)) {
        fail("arena width");
    }
    if (!within(arena.size.y, minArenaExtent, maxArenaExtent)) {
        fail("arena depth");
    }
    if (!within(arena.wallHeight, minDimension, maxArenaExtent)) {
        fail("wall height");
    }
    // readArena makes the same check, but doing it here also covers an arena that did not come
    // through the reader.
    if (arena.spawnPoints.empty()) {
        fail("arena has no spawn points");
    }
    // Duplicate ids are checked before any obstacle's geometry, so a list with both a repeated id
    // and a bad size reports "duplicate obstacle id".
    if (IdList(arena.obstacles, [](const Obstacle& o) { return o.id; }).hasDuplicates()) {
        fail("duplicate obstacle id");
    }
    for (const Obstacle& obstacle : arena.obstacles) {
        validatePosition(obstacle.center);
        if (!within(obstacle.size.x, minDimension, maxArenaExtent) ||
            !within(obstacle.size.y, minDimension, maxArenaExtent) ||
            !within(obstacle.size.z, minDimension, maxArenaExtent)) {
            fail("obstacle size");
        }
        validateAngle(obstacle.yaw);
    }
    // Spawn points must lie in the rectangle centred on the origin. With size (100, 60), a spawn
    // at (50, -30) passes and one at (50.5, 0) fails.
    const float halfWidth = arena.size.x / 2.0f;
    const float halfDepth = arena.size.y / 2.0f;
    for (const SpawnPoint& spawn : arena.spawnPoints) {
        validatePosition(spawn.position);
        // The comparison is negated so that a NaN coordinate would also fail here.
        if (!(std::fabs(spawn.position.x) <= halfWidth) ||
            !(std::fabs(spawn.position.y) <= halfDepth)) {
            fail("spawn outside arena");
        }
        validateAngle(spawn.heading);
    }
}

void validate(const TankTuning& tuning) {
    for (float movement :
         {tuning.maxForwardSpeed, tuning.maxReverseSpeed, tuning.acceleration, tuning.braking,
          tuning.hullTurnRate, tuning.turretTurnRate, tuning.shellSpeed}) {
        // Every movement value must be at least minDimension, so a zero speed, rate or shell speed
        // fails.
        if (!within(movement, minDimension, maxArenaExtent)) {
            fail("movement tuning");
        }
    }
    for (float dimension : {tuning.collisionRadius, tuning.barrelLength, tuning.barrelHeight}) {
        if (!within(dimension, minDimension, maxArenaExtent)) {
            fail("tank dimension");
        }
    }
    for (float interval : {tuning.shellLifetime, tuning.fireInterval}) {
        // Intervals have the lower bound minInterval rather than zero, so a zero fire interval or
        // shell lifetime fails.
        if (!within(interval, minInterval, maxDuration)) {
            fail("weapon interval");
        }
    }
    for (float delay : {tuning.respawnDelay, tuning.spawnProtection}) {
        // Unlike the intervals above, these delays may be zero.
        if (!within(delay, 0.0f, maxDuration)) {
            fail("respawn tuning");
        }
    }
    for (std::int64_t points : {tuning.maxHealth, tuning.shellDamage}) {
        // These limits match the u8 fields the writer uses: a maxHealth of 0 or a shellDamage of
        // 256 fails, while 1 and 255 pass.
        if (points < 1 || points > maxHealthPoints) {
            fail("health tuning");
        }
    }
}

void validate(const Tank& tank) {
    validatePosition(tank.position);
    validateAngle(tank.hullHeading);
    validateAngle(tank.turretHeading);
    // Speed is signed, so reversing speeds down to -4096 pass.
    if (!magnitudeAtMost(tank.speed, maxArenaExtent)) {
        fail("tank speed");
    }
    if (!within(tank.fireCooldown, 0.0f, maxDuration)) {
        fail("fire cooldown");
    }
    if (!within(tank.protection, 0.0f, maxDuration)) {
        fail("protection");
    }
    // A countdown is present only for a destroyed tank, and such a tank must have health exactly
    // 0. An alive tank needs a health of at least 1.
    if (const auto countdown = tank.respawnIn()) {
        if (!within(*countdown, 0.0f, maxDuration)) {
            fail("respawn countdown");
        }
        if (tank.health != 0) {
            fail("destroyed tank health");
        }
    } else if (tank.health <= 0) {
        fail("alive tank health");
    }
}

void validate(const Shell& shell) {
    validatePosition(shell.position);
    if (!magnitudeAtMost(shell.velocity.x, maxArenaExtent) ||
        !magnitudeAtMost(shell.velocity.y, maxArenaExtent)) {
        fail("shell velocity");
    }
    if (!within(shell.age, 0.0f, maxDuration)) {
        fail("shell age");
    }
}

void validate(const WorldSnapshot& snapshot) {
    // Elapsed time uses the seven-day maxElapsed bound rather than the one-day maxDuration.
    if (!within(snapshot.elapsed, 0.0f, maxElapsed)) {
        fail("elapsed time");
    }
    // round is read from a u16, so in practice only 0 is refused.
    if (snapshot.round < 1) {
        fail("round");
    }
    // Tank and shell ids are compared on rawValue in separate lists, so a tank and a shell may
    // share a number.
    if (IdList(snapshot.tanks, [](const Tank& t) { return t.id.rawValue; }).hasDuplicates()) {
        fail("duplicate tank id");
    }
    if (IdList(snapshot.shells, [](const Shell& s) { return s.id.rawValue; }).hasDuplicates()) {
        fail("duplicate shell id");
    }
    // With nextShellID 10, shells 3 and 9 pass and shell 10 fails.
    for (const Shell& shell : snapshot.shells) {
        if (shell.id.rawValue >= snapshot.nextShellID) {
            fail("next shell id");
        }
    }
}

// readWorldSnapshot does not run this check, because it relates the snapshot to a tuning and a
// local identity that the snapshot does not carry.
void validate(const WorldSnapshot& snapshot, const TankTuning& tuning, TankID localTankID,
              std::int64_t team) {
    // The id and the team must match on the same tank, so a tank with the right id on another team
    // still fails.
    if (std::none_of(snapshot.tanks.begin(), snapshot.tanks.end(),
                     [&](const Tank& t) { return t.id == localTankID && t.team == team; })) {
        fail("local tank membership");
    }
    for (const Tank& tank : snapshot.tanks) {
        // Each comparison is negated so that a NaN fails. For example, with fireInterval 0.5 a
        // cooldown of 0.6 fails.
        if (!(tank.health <= tuning.maxHealth)) {
            fail("tank health exceeds tuning");
        }
        if (!(tank.fireCooldown <= tuning.fireInterval)) {
            fail("cooldown exceeds tuning");
        }
        if (!(tank.protection <= tuning.spawnProtection)) {
            fail("protection exceeds tuning");
        }
        // Only destroyed tanks have a countdown, so alive tanks skip this bound.
        if (const auto countdown = tank.respawnIn();
            countdown && !(*countdown <= tuning.respawnDelay)) {
            fail("countdown exceeds tuning");
        }
    }
}

}  // namespace rf::WireCodec
