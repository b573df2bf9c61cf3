/*
 * Drives one bot's tank. Each call to command looks up the bot's own tank and takes the nearest
 * other live tank as its target. drive then fills in movement, aim fills in the turret and fire,
 * and the outputs are clamped. Every timer ticks by a fixed step and all randomness comes from
 * `rng`, seeded from the seed and tank id, so the commands depend only on the controller's state
 * and the worlds it is fed; operator== compares that state. The obstacle index and navigation
 * graph come from the shared cache when one is set, else are built privately, and are replaced
 * when the arena or radius no longer matches. Movement heads straight for the target, circles it,
 * backs off, routes around obstacles or reverses out when stuck or boxed in.
 */
#include "Bots/BotController.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/DeterministicMath.hpp"
#include "TankSimulation/Geometry.hpp"
#include "TankSimulation/Precondition.hpp"

namespace rf {

namespace {

// Timers tick by this fixed step, never by measured time, so a replay of the same worlds gives the
// same commands.
constexpr float stepTime = World::stepDuration;  // 1/60, bits 0x3C888889
constexpr std::uint64_t seedMixing = 0x9E3779B9u;

// Clearances as multiples of the tank's collision radius.
constexpr float sightClearance = 1.1f;   // sight tests and routes
// Smaller than sightClearance, so a probe can pass where a sight test at the same place fails.
constexpr float probeClearance = 0.9f;   // probes and backing off
constexpr float otherTankRadius = 1.9f;  // another tank, as seen by the probes

constexpr float probeLength = 7.0f;
constexpr float backOffLength = std::bit_cast<float>(0x40866667u);  // 4.2000003
// Tried in this order; the first free direction is taken.
constexpr std::array<float, 9> probeOffsets{0.0f, 0.45f, -0.45f, 0.9f, -0.9f,
                                            1.5f, -1.5f, 2.2f,   -2.2f};

// With a standoff of 20: beyond 23 the bot closes in, from 10 up to 23 it circles, and under 10 it
// backs off.
constexpr float closeInFactor = 1.15f;  // beyond standoff x this the bot closes in
constexpr float backOffFactor = 0.5f;   // within standoff x this it backs off
constexpr float routeRefresh = 1.5f;
constexpr float stuckCheckInterval = 1.0f;
constexpr float stuckDistance = 0.6f;
// For example an error of 0.2 radians gives steer 0.5, and 0.4 or more gives full steer.
constexpr float steeringGain = 0.4f;  // heading error that gives full steer
constexpr float turretGain = 0.35f;   // heading error that gives full turret rate
constexpr float fireCone = 0.05f;
constexpr float fireRange = 70.0f;
constexpr float idleTurretRate = 0.25f;  // a slow sweep while there is nothing to aim at
// With u between 0 and 1, the aim retargets again 0.5 to about 1.2 seconds later.
constexpr float aimRetargetSpan = std::bit_cast<float>(0x3F333334u);  // 0.70000005
constexpr float directionEpsilon = 1e-6f;

// At most -1, then at most 1; a NaN passes unchanged.
float clampUnit(float value) {
    // Comparisons with NaN are false, so neither branch changes a NaN.
    if (value <= -1.0f) {
        value = -1.0f;
    }
    if (value > 1.0f) {
        value = 1.0f;
    }
    return value;
}

// Whether any live tank other than `self` stands within `radius` of the segment.
bool blockedByTank(const World& world, TankID self, Vec2 from, Vec2 to, float radius) {
    // Dead tanks and the bot's own tank never block.
    for (const Tank& tank : world.tanks) {
        if (tank.id != self && tank.isAlive() &&
            segmentHitCircle(from, to, tank.position, radius)) {
            return true;
        }
    }
    return false;
}

}  // namespace

BotController::BotController(TankID tankID, BotDifficulty difficulty, std::uint64_t seed)
    : tankID(tankID), difficulty(std::move(difficulty)) {
    // The id is converted to unsigned for the seed mixing, so a negative one is refused first.
    RF_PRECONDITION(tankID.rawValue >= 0, "BotController: negative tank id");
    // Mixing in the tank id keeps bots of one match with one seed apart.
    rng.state = seed ^ (static_cast<std::uint64_t>(tankID.rawValue) * seedMixing);
    // For u between 0 and 1, the first wander heading falls between -pi and pi.
    const float u = rng.nextUnit();
    wanderHeading = (u * Angle::twoPi) + (-Angle::pi);
}

TankCommand BotController::command(const World& world) {
    const std::optional<Tank> own = world.tank(tankID);
    // While the tank is absent, dead or not playing, the reverse and stuck state is cleared, so a
    // respawned tank does not resume an old reversal or compare against a stale position.
    if (!own || !own->isAlive() || !world.phase.isPlaying()) {
        reverseFor = 0.0f;
        stuckTimer = 0.0f;
        lastPosition.reset();
        return TankCommand::idle;
    }

    // The fire timer stops at zero, while routeRefreshIn may go below zero, which routeDirection
    // treats as due.
    const float fire = fireTimer + (-stepTime);
    fireTimer = fire < 0.0f ? 0.0f : fire;
    routeRefreshIn = routeRefreshIn + (-stepTime);

    TankCommand command;
    // The nearest other live tank; the lowest id wins a tie. Every other tank is an enemy.
    const Tank* target = nullptr;
    float targetDistance = 0.0f;
    // A later tank replaces the target only when strictly nearer, so on a tie the first one met in
    // world.tanks stays.
    for (const Tank& tank : world.tanks) {
        if (tank.id == tankID || !tank.isAlive()) {
            continue;
        }
        const float distance = length(tank.position - own->position);
        if (target == nullptr || distance < targetDistance) {
            target = &tank;
            targetDistance = distance;
        }
    }

    // The index is replaced only when the padding or arena no longer match, so a steady match
    // reuses one.
    const float maxPadding = world.tuning.collisionRadius * sightClearance;
    if (obstacleIndex == nullptr || obstacleIndex->maxPadding() != maxPadding ||
        !(obstacleIndex->arena() == world.arena)) {
        obstacleIndex = navigationCache
                            ? navigationCache->obstacleIndex(world.arena, maxPadding)
                            : std::make_shared<const ObstacleIndex>(world.arena, maxPadding);
    }

    // drive runs before aim, and both draw from rng; swapping them would change which random
    // numbers each one gets.
    drive(*own, target, world, stepTime, command);
    aim(*own, target, world, stepTime, command);

    command.throttle = clampUnit(command.throttle);
    command.steer = clampUnit(command.steer);
    command.turretRate = clampUnit(command.turretRate);
    // The bot turns its turret only by rate, never by a direct delta.
    command.turretDelta = 0.0f;
    return command;
}

void BotController::drive(const Tank& own, const Tank* target, const World& world, float dt,
                          TankCommand& command) {
    const float radius = world.tuning.collisionRadius;
    // While reversing, the bot ignores its target, backs at 0.8 of its speed with a fixed steer,
    // and counts reverseFor down by the step.
    if (reverseFor > 0.0f) {
        reverseFor = reverseFor - dt;
        command.throttle = difficulty.speed * (-0.8f);
        command.steer = reverseSteer;
        return;
    }

    Vec2 desired;
    if (target == nullptr) {
        wanderIn = wanderIn - dt;
        if (wanderIn <= 0.0f) {
            const float u1 = rng.nextUnit();
            const float u2 = rng.nextUnit();
            // For u1 between 0 and 1, the next wander turn comes 2 to 4 seconds later and changes
            // the heading by up to 1.2 radians either way.
            wanderIn = (u1 + u1) + 2.0f;
            wanderHeading = Angle::wrap(wanderHeading + ((u2 * 2.4f) + (-1.2f)));
        }
        desired = Angle::forward(wanderHeading);
    } else {
        const Vec2 toTarget = target->position - own.position;
        const float distance = length(toTarget);
        // A target closer than directionEpsilon gives a zero direction instead of dividing by a
        // near-zero length.
        const Vec2 direction = distance > directionEpsilon
                                   ? Vec2{toTarget.x / distance, toTarget.y / distance}
                                   : Vec2{0.0f, 0.0f};
        const bool seesTarget =
            !obstacleIndex->blocked(own.position, target->position, radius * sightClearance);
        const float standoff = difficulty.standoffDistance;
        if (!seesTarget) {
            // When no route is found, the bot heads straight for the target and leaves the probes
            // to steer round what is in the way.
            desired = routeDirection(own.position, target->position, world).value_or(direction);
        } else if (distance > standoff * closeInFactor) {
            desired = direction;
        } else if (distance >= standoff * backOffFactor) {
            // Circle the target, now and then changing the way round.
            wanderIn = wanderIn - dt;
            if (wanderIn <= 0.0f) {
                const float u1 = rng.nextUnit();
                const float u2 = rng.nextUnit();
                // The bot keeps circling one way for 1.5 to 3.5 seconds, for u1 between 0 and 1.
                wanderIn = (u1 + u1) + 1.5f;
                strafeSign = u2 < 0.5f ? -1.0f : 1.0f;
            }
            // (-y, x) is the direction turned a quarter circle, and strafeSign chooses which way
            // round.
            desired = Vec2{(-direction.y) * strafeSign, direction.x * strafeSign};
        } else {
            // Too close: reverse straight back when nothing stands behind.
            const auto [s, c] = dmath::sincos(own.hullHeading + Angle::pi);
            // The point 4.2 units behind the hull, using the same forward convention (sin, -cos)
            // as the probes.
            const Vec2 behind{own.position.x + (s * backOffLength),
                              own.position.y - (c * backOffLength)};
            const float clearance = radius * probeClearance;
            const bool clear =
                !obstacleIndex->blocked(own.position, behind, clearance) &&
                !blockedByTank(world, tankID, own.position, behind, radius * otherTankRadius);
            if (clear) {
                command.throttle = difficulty.speed * (-0.7f);
                command.steer = 0.0f;
                // Backing counts as moving, so a tank that backs into something unseen still ends
                // up reversing.
                checkStuck(own, true, dt);
                return;
            }
            // With no room behind, the bot turns to head away from the target and lets the probes
            // find a free direction.
            desired = Vec2{0.0f - direction.x, 0.0f - direction.y};
        }
    }

    // Steering: probe around the desired heading and take the first free direction.
    const float base = Angle::heading(desired);
    const float clearance = radius * probeClearance;
    const float tankRadius = radius * otherTankRadius;
    std::optional<float> heading;
    for (const float offset : probeOffsets) {
        const float a = base + offset;
        const auto [s, c] = dmath::sincos(a);
        const Vec2 probe{own.position.x + (s * probeLength), own.position.y - (c * probeLength)};
        if (!obstacleIndex->blocked(own.position, probe, clearance) &&
            !blockedByTank(world, tankID, own.position, probe, tankRadius)) {
            heading = a;
            break;
        }
    }
    // The command keeps its default throttle and steer for this step; the reversal set here takes
    // over from the next call.
    if (!heading) {
        // Boxed in: reverse out from the next step on.
        beginReverse();
        return;
    }
    const float error = Angle::delta(own.hullHeading, *heading);
    command.steer = clampUnit(error / steeringGain);
    const float turn = std::fabs(error);
    // Throttle falls as the turn grows: an error of 1.0 radian gives 0.4 of the speed, and 1.4 or
    // more stops the tank to turn in place.
    const float factor = turn < 0.6f ? 1.0f : (turn < 1.4f ? 0.4f : 0.0f);
    command.throttle = difficulty.speed * factor;
    // A tank that has stopped to turn is not moving, so it is never judged stuck.
    checkStuck(own, command.throttle > 0.3f, dt);
}

void BotController::checkStuck(const Tank& own, bool moving, float dt) {
    // About once a second the position is compared with the last check's; less than 0.6 units
    // moved while driving starts a reversal. The first check after a reset only records the
    // position.
    stuckTimer = dt + stuckTimer;
    if (stuckTimer < stuckCheckInterval) {
        return;
    }
    stuckTimer = 0.0f;
    if (moving && lastPosition && length(own.position - *lastPosition) < stuckDistance) {
        beginReverse();
    }
    lastPosition = own.position;
}

void BotController::beginReverse() {
    const float u1 = rng.nextUnit();
    const float u2 = rng.nextUnit();
    // For u1 between 0 and 1, the reversal lasts 0.6 to 1.1 seconds.
    reverseFor = (u1 * 0.5f) + 0.6f;
    reverseSteer = u2 < 0.5f ? -1.0f : 1.0f;
}

std::optional<Vec2> BotController::routeDirection(Vec2 from, Vec2 to, const World& world) {
    const float navRadius = world.tuning.collisionRadius * sightClearance;
    const bool stale = navigation == nullptr || navigation->radius() != navRadius ||
                       !(navigation->arena() == world.arena);
    // A countdown at or below zero, or NaN, means a plan is due; a new or replaced graph forces
    // one.
    bool plan = !(routeRefreshIn > 0.0f);
    if (stale) {
        navigation = navigationCache
                         ? navigationCache->graph(world.arena, navRadius)
                         : std::make_shared<const ArenaNavigation>(world.arena, navRadius);
        routeRefreshIn = 0.0f;
        plan = true;
    }
    if (plan) {
        navigation->route(from, to, route);
        routeRefreshIn = routeRefresh;
    }

    // Follow the farthest waypoint that is in sight.
    for (auto waypoint = route.rbegin(); waypoint != route.rend(); ++waypoint) {
        // The search runs from the end of the route back. For a route [a, b, c, target] where c is
        // the first in sight from the end, a and b are erased, so the route shrinks as the bot
        // advances and the next call starts from c.
        if (obstacleIndex->blocked(from, *waypoint, navRadius)) {
            continue;
        }
        route.erase(route.begin(), std::prev(waypoint.base()));
        const Vec2 way = route.front() - from;
        const float distance = length(way);
        if (distance > directionEpsilon) {
            return Vec2{way.x / distance, way.y / distance};
        }
        return Vec2{0.0f, 0.0f};
    }
    // Nothing in sight: plan again on the next call.
    routeRefreshIn = 0.0f;
    // A route with no waypoint in sight, the empty route included, is replanned on the next call.
    return std::nullopt;
}

void BotController::aim(const Tank& own, const Tank* target, const World& world, float dt,
                        TankCommand& command) {
    if (target == nullptr) {
        command.turretRate = idleTurretRate;
        return;
    }
    const float aimError = difficulty.aimError;
    aimRetargetIn = aimRetargetIn - dt;
    if (aimRetargetIn <= 0.0f) {
        // Checked only when the aim retargets, the only time aimError is used as a range.
        RF_PRECONDITION(aimError >= 0.0f, "BotController: negative aimError");
        const float u1 = rng.nextUnit();
        aimRetargetIn = (u1 * aimRetargetSpan) + 0.5f;
        aimTargetOffset = rng.nextFloat(-aimError, aimError);
    }
    // The error drifts at 2 x aimError radians per second.
    aimOffset = approach(aimOffset, aimTargetOffset, dt * (aimError + aimError));

    // Lead the target by the shell's flight time.
    const float distance = length(target->position - own.position);
    // The lead uses the distance between the tank centres and the target's hull heading and speed,
    // with the same forward convention (sin, -cos) as the probes.
    const float flight = distance / world.tuning.shellSpeed;
    const auto [s, c] = dmath::sincos(target->hullHeading);
    const Vec2 lead{(s * target->speed) * flight, ((-c) * target->speed) * flight};
    const Vec2 aimVector = (target->position + lead) - own.position;
    const float desired = Angle::heading(aimVector) + aimOffset;
    const float error = Angle::delta(own.turretHeading, desired);

    // For example an error of 0.175 radians gives half the turret rate.
    float k = error / turretGain;
    if (k > 1.0f) {
        k = 1.0f;
    }
    if (k <= -1.0f) {
        k = -1.0f;
    }
    command.turretRate = difficulty.turretResponsiveness * k;

    // The conditions are written negated, so a NaN error or distance also stops the shot.
    if (!(std::fabs(error) < fireCone) || !(fireTimer <= 0.0f) || !(distance < fireRange)) {
        return;
    }
    // Tanks in the line of fire are not considered, only walls and obstacles.
    const auto [ts, tc] = dmath::sincos(own.turretHeading);
    const float barrel = world.tuning.barrelLength;
    const Vec2 muzzle{own.position.x + (barrel * ts), own.position.y - (barrel * tc)};
    // The first test keeps the barrel from reaching through a wall, and the second checks the
    // shell's path from the muzzle; both use zero padding.
    if (obstacleIndex->blocked(own.position, muzzle, 0.0f) ||
        obstacleIndex->blocked(muzzle, target->position, 0.0f)) {
        return;
    }
    command.fire = true;
    fireTimer = difficulty.fireInterval;
}

bool BotController::operator==(const BotController& other) const {
    // Graphs compare by content, so two controllers holding equal graphs built apart are equal.
    // The obstacle index and the cache do not take part in equality.
    const bool sameNavigation =
        navigation == other.navigation ||
        (navigation != nullptr && other.navigation != nullptr && *navigation == *other.navigation);
    return tankID == other.tankID && difficulty == other.difficulty && rng == other.rng &&
           aimOffset == other.aimOffset && aimTargetOffset == other.aimTargetOffset &&
           aimRetargetIn == other.aimRetargetIn && fireTimer == other.fireTimer &&
           stuckTimer == other.stuckTimer && lastPosition == other.lastPosition &&
           reverseFor == other.reverseFor && reverseSteer == other.reverseSteer &&
           wanderHeading == other.wanderHeading && wanderIn == other.wanderIn &&
           strafeSign == other.strafeSign && sameNavigation && route == other.route &&
           routeRefreshIn == other.routeRefreshIn;
}

}  // namespace rf
