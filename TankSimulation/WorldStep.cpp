// One fixed step of the world. Every float operation is single precision, rounded on its
// own, in the order written; host and clients must get the same bits from the same inputs.

#include <algorithm>
#include <cmath>
#include <limits>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/BroadPhase.hpp"
#include "TankSimulation/DeterministicMath.hpp"
#include "TankSimulation/ObstacleBounds.hpp"
#include "TankSimulation/World.hpp"

namespace rf {
namespace {

// Least overlap that separates two tanks, least distance that gives a direction, and the
// end of the separation passes.
constexpr float separationTolerance = std::bit_cast<float>(0x38D1B717u);  // 0.0001
// Angle per tank id that parts tanks whose centres coincide.
constexpr float directionFactor = std::bit_cast<float>(0x3FD9999Au);  // 1.7
// These are upper limits for the passes of separateTanks and resolvePosition. Each loop also stops
// early once its largest move is within tolerance, so a capped loop can leave a small residual
// overlap.
constexpr int separationPasses = 64;
constexpr int resolutionPasses = 8;
constexpr float resolutionTolerance = std::bit_cast<float>(0x38D1B717u);  // 0.0001

// The replaces function rejects an infinite t as a first candidate, so a hit at infinite t never
// counts.
constexpr float infinity = std::numeric_limits<float>::infinity();

// Integer bookkeeping saturates instead of overflowing on absurd decoded values.
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // On overflow the sign of b shows which end was passed: the minimum value minus 1 stays at the
    // minimum, and the maximum value minus -1 stays at the maximum.
    if (__builtin_sub_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    }
    return r;
}

std::int64_t saturatingIncrement(std::int64_t a) {
    return a == std::numeric_limits<std::int64_t>::max() ? a : a + 1;
}

// Timers stop at zero instead of going negative: 0.01 minus 1/60 gives 0.
float countDown(float value, float dt) {
    const float next = value - dt;
    return next >= 0.0f ? next : 0.0f;
}

// Whether hit h takes the place of the current candidate; on equal t the earlier stays.
bool replaces(const std::optional<SegmentHit>& candidate, const SegmentHit& h) {
    // A first hit is accepted only at a finite t.
    if (!candidate) return h.t < infinity;
    return candidate->t > h.t;
}

// Scratch kept between steps so that a step does not allocate: the indices of the live
// tanks, and the bounds of the obstacles of the world being stepped.
thread_local std::vector<std::size_t> liveTankIndices;
// Each thread has its own scratch, so worlds stepped on different threads do not share it. The
// bounds are valid only for the world whose step rebuilt them, which is why resolvePosition must
// run inside step.
thread_local broadphase::ObstacleBounds obstacleBounds;

}  // namespace

std::vector<WorldEvent> World::step(const TankCommands& commands) {
    std::vector<WorldEvent> events;
    step(commands, events);
    return events;
}

void World::step(const TankCommands& commands, std::vector<WorldEvent>& events) {
    events.clear();
    const float dt = stepDuration;
    // The bounds are rebuilt first because drive, separateTanks and advanceShells all query them.
    obstacleBounds.rebuild(arena.obstacles);

    // Tanks move, fire and respawn only while playing; once the match is over they freeze while
    // shells still fly.
    if (phase.isPlaying()) {
        for (std::size_t i = 0; i < tanks.size(); ++i) {
            const auto found = commands.find(tanks[i].id);
            const TankCommand command =
                (found == commands.end() ? TankCommand::idle : found->second).clamped();
            Tank& tank = tanks[i];
            if (tank.isAlive()) {
                drive(tank, command, dt);
                // Firing follows driving, so the shot leaves from this step's position and turret
                // heading.
                if (tank.fireCooldown <= 0.0f && command.fire) fire(tank, events);
            } else {
                // A dead tank's respawn timer falls by dt and the tank respawns once it reaches
                // zero; a missing timer counts as zero and respawns at once.
                const float q = tank.respawnIn().value_or(0.0f) - dt;
                if (q <= 0.0f) {
                    respawn(i, events);
                } else {
                    tank.life = LifeState::destroyed(q);
                }
            }
        }
        // Separation runs after every tank has moved, so the pushes see this step's final
        // positions.
        separateTanks();
    }

    // Shells advance even after the match ends, so shots already in flight finish.
    advanceShells(events, dt);

    if (phase.isPlaying()) {
        // Elapsed time grows only while playing, and it is added before the end check so a limit
        // is reached on the step that crosses it.
        elapsed = elapsed + dt;
        checkMatchEnd(events);
    }
    tick += 1;
}

void World::drive(Tank& tank, const TankCommand& command, float dt) const {
    // Positive throttle scales forward speed and negative throttle scales reverse speed: throttle
    // -0.5 with a reverse speed of 4 gives a target of -2.
    const float target = command.throttle * (command.throttle >= 0.0f ? tuning.maxForwardSpeed
                                                                      : tuning.maxReverseSpeed);
    // The tank accelerates only when speed and target share a sign, or one is zero, and the target
    // is larger in magnitude. Slowing down or reversing uses the braking rate.
    const bool speedingUp =
        tank.speed * target >= 0.0f && std::fabs(tank.speed) < std::fabs(target);
    const float rate = speedingUp ? tuning.acceleration : tuning.braking;
    tank.speed = approach(tank.speed, target, dt * rate);

    tank.hullHeading = Angle::wrap(tank.hullHeading + dt * (tuning.hullTurnRate * command.steer));
    // The turret delta is an angle added once in this step, not a rate.
    tank.turretHeading =
        Angle::wrap((tank.turretHeading + dt * (tuning.turretTurnRate * command.turretRate)) +
                    command.turretDelta);

    const float d = dt * tank.speed;
    const dmath::SinCos sc = dmath::sincos(tank.hullHeading);
    // Heading 0 moves toward -y: sin 0 and cos 1 subtract d from y. The new point is pushed out of
    // obstacles and walls before it is stored.
    tank.position = resolvePosition({tank.position.x + sc.sin * d, tank.position.y - sc.cos * d});

    // These timers run down only while the tank is alive, since only live tanks drive.
    tank.fireCooldown = countDown(tank.fireCooldown, dt);
    tank.protection = countDown(tank.protection, dt);
}

void World::fire(Tank& tank, std::vector<WorldEvent>& events) {
    const dmath::SinCos sc = dmath::sincos(tank.turretHeading);
    const ShellID id{nextShellID};
    // The shell id is spent and the cooldown set before the barrel check, so a blocked shot still
    // costs both.
    nextShellID = saturatingIncrement(nextShellID);
    tank.fireCooldown = tuning.fireInterval;
    events.push_back(WorldEvent::ShellFired{id, tank.id});

    const Vec2 muzzle{tank.position.x + sc.sin * tuning.barrelLength,
                      tank.position.y - sc.cos * tuning.barrelLength};
    // A blocked barrel spends the shot at the obstacle; tanks at the muzzle are struck by
    // the shell's first advance instead.
    if (const auto hit = arena.raycast(tank.position, muzzle, 0.0f)) {
        events.push_back(WorldEvent::ShellImpact{id, hit->point, hit->normal});
        return;
    }
    // The shell starts at the muzzle with zero age, moving along the turret heading at shellSpeed.
    shells.emplace_back(id, tank.id, muzzle,
                        Vec2{sc.sin * tuning.shellSpeed, (-sc.cos) * tuning.shellSpeed}, 0.0f);
}

void World::respawn(std::size_t index, std::vector<WorldEvent>& events) {
    const TankID id = tanks[index].id;
    // The tank's own index is the fallback, modulo the spawn count. It is used when no other tank
    // is alive.
    const std::size_t k = spawnIndexAvoiding(index, [&](auto&& visit) {
        for (const Tank& other : tanks) {
            if (other.isAlive() && other.id != id) visit(other.position);
        }
    });
    placeAtSpawn(tanks[index], arena.spawnPoints[k]);
    events.push_back(WorldEvent::TankRespawned{id});
}

Vec2 World::resolvePosition(Vec2 p) const {
    const float r = tuning.collisionRadius;
    // The centre is confined to the arena minus the collision radius: a width of 100 and a radius
    // of 2 keep x within ±48.
    const float hx = 0.5f * arena.size.x - r;
    const float hy = 0.5f * arena.size.y - r;
    for (int pass = 0; pass < resolutionPasses; ++pass) {
        float m = 0.0f;
        auto query = broadphase::queryBounds(p, p, r);
        for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
            if (!obstacleBounds.mayMeet(i, query)) continue;
            if (const auto w = arena.obstacles[i].footprint().pushOut(p, r)) {
                p = p + *w;
                // The query follows each push, so later obstacles are tested against the moved
                // point.
                query = broadphase::queryBounds(p, p, r);
                const float moved = length(*w);
                if (moved >= m) m = moved;
            }
        }
        const Vec2 before = p;
        if (p.x < -hx) p.x = -hx;
        if (p.x > hx) p.x = hx;
        if (p.y < -hy) p.y = -hy;
        if (p.y > hy) p.y = hy;
        const float moved = length(p - before);
        if (moved >= m) m = moved;
        // Resolution stops once the largest correction in a pass, from an obstacle or a wall, is
        // within tolerance.
        if (m <= resolutionTolerance) break;
    }
    return p;
}

void World::separateTanks() {
    // The scratch vector is reused, so this runs without allocating once the vector has grown.
    std::vector<std::size_t>& live = liveTankIndices;
    live.clear();
    for (std::size_t i = 0; i < tanks.size(); ++i) {
        if (tanks[i].isAlive()) live.push_back(i);
    }
    // Insertion sort: stable, allocation-free, and linear for the usual already-sorted array.
    for (std::size_t i = 1; i < live.size(); ++i) {
        const std::size_t moving = live[i];
        std::size_t j = i;
        while (j > 0 && tanks[moving].id < tanks[live[j - 1]].id) {
            live[j] = live[j - 1];
            --j;
        }
        live[j] = moving;
    }
    // Fewer than two live tanks cannot overlap.
    if (live.size() < 2) return;

    const float r = tuning.collisionRadius;
    for (int pass = 0; pass < separationPasses; ++pass) {
        float most = 0.0f;
        for (std::size_t i = 0; i < live.size(); ++i) {
            for (std::size_t j = i + 1; j < live.size(); ++j) {
                Tank& a = tanks[live[i]];
                Tank& b = tanks[live[j]];
                const Vec2 delta = b.position - a.position;
                const float dist = length(delta);
                // With radius 1 and a distance of 1.5, the overlap is 0.5 and each tank moves
                // 0.25.
                const float overlap = (r + r) - dist;
                // The negated comparison also skips NaN overlaps.
                if (!(overlap > separationTolerance)) continue;
                Vec2 direction;
                if (dist > separationTolerance) {
                    direction = {delta.x / dist, delta.y / dist};
                } else {
                    // Coincident centres part along a direction fixed by the lower id.
                    const float angle = static_cast<float>(a.id.rawValue) * directionFactor;
                    const dmath::SinCos sc = dmath::sincos(angle);
                    direction = {sc.sin, -sc.cos};
                }
                // The overlap is split equally: a moves against the direction and b moves along
                // it.
                const Vec2 push = direction * (overlap * 0.5f);
                a.position = a.position - push;
                b.position = push + b.position;
                if (overlap >= most) most = overlap;
            }
        }
        // Pushes can move tanks into obstacles or walls, so unless the largest overlap is within
        // tolerance, every live tank is re-resolved before the next pass.
        if (most <= separationTolerance) return;
        for (std::size_t index : live) {
            tanks[index].position = resolvePosition(tanks[index].position);
        }
    }
}

void World::advanceShells(std::vector<WorldEvent>& events, float dt) {
    const float r = tuning.collisionRadius;
    // Survivors are compacted in place at the front, keeping their creation order; the vector is
    // trimmed at the end.
    std::size_t survivors = 0;
    for (std::size_t read = 0; read < shells.size(); ++read) {
        const Shell shell = shells[read];
        const Vec2 start = shell.position;
        const Vec2 end = start + (shell.velocity * dt);

        // The wall hit seeds the candidate, and only obstacles the broad phase admits are tested;
        // the smallest t wins.
        std::optional<SegmentHit> obstacleHit = arena.wallHit(start, end);
        obstacleBounds.forEachCandidate(
            broadphase::queryBounds(start, end, 0.0f), [&](std::size_t i) {
                const auto h = arena.obstacles[i].footprint().segmentHit(start, end);
                if (h && replaces(obstacleHit, *h)) obstacleHit = h;
            });

        std::optional<SegmentHit> tankHit;
        std::size_t tankIndex = 0;
        for (std::size_t i = 0; i < tanks.size(); ++i) {
            const Tank& tank = tanks[i];
            // A shell never hits its own owner or a dead tank.
            if (!tank.isAlive() || tank.id == shell.owner) continue;
            const auto h = segmentHitCircle(start, end, tank.position, r);
            if (h && replaces(tankHit, *h)) {
                tankHit = h;
                tankIndex = i;
            }
        }

        // On equal t the tank hit wins over the obstacle hit.
        if (tankHit && (!obstacleHit || tankHit->t <= obstacleHit->t)) {
            events.push_back(
                WorldEvent::ShellHitTank{shell.id, tanks[tankIndex].id, tankHit->point});
            // After the match ends, hits are still reported but deal no damage.
            if (phase.isPlaying()) applyHit(tankIndex, shell.owner, events);
            continue;
        }
        if (obstacleHit) {
            events.push_back(
                WorldEvent::ShellImpact{shell.id, obstacleHit->point, obstacleHit->normal});
            continue;
        }
        const float age = dt + shell.age;
        // A shell expires once its age reaches the lifetime, after its collisions on this step
        // have been tested.
        if (tuning.shellLifetime <= age) {
            events.push_back(WorldEvent::ShellExpired{shell.id});
            continue;
        }
        shells[survivors++] = Shell(shell.id, shell.owner, end, shell.velocity, age);
    }
    shells.resize(survivors);
}

void World::applyHit(std::size_t tankIndex, TankID attacker, std::vector<WorldEvent>& events) {
    Tank& tank = tanks[tankIndex];
    // A protected tank takes no damage, yet the shell has already been spent and reported as a
    // hit.
    if (tank.protection > 0.0f) return;
    const std::int64_t health = saturatingSub(tank.health, tuning.shellDamage);
    // Health stops at zero: 25 health and 40 damage give -15, which is stored as 0.
    tank.health = health < 0 ? 0 : health;
    events.push_back(WorldEvent::TankDamaged{tank.id, attacker, tank.health});
    if (tank.health != 0) return;

    tank.life = LifeState::destroyed(tuning.respawnDelay);
    tank.speed = 0.0f;
    tank.deaths = saturatingIncrement(tank.deaths);
    // A tank is never credited a kill on itself, though its death still counts.
    if (attacker != tank.id) {
        // An attacker that has left the world is credited nothing.
        for (Tank& other : tanks) {
            if (other.id == attacker) {
                other.kills = saturatingIncrement(other.kills);
                break;
            }
        }
    }
    events.push_back(WorldEvent::TankDestroyed{tank.id, attacker});
}

World World::interpolated(const World& before, const World& after, float alpha) {
    const float a = alpha;
    // An alpha at or below 0, or NaN, returns before; an alpha of 1 or more returns after.
    if (!(a > 0.0f)) return before;
    if (!(a < 1.0f)) return after;
    // Drawing only: no step runs on the result, so a fused blend is fine here.
    auto blend = [a](Vec2 p, Vec2 c) {
        return Vec2{std::fma(c.x - p.x, a, p.x), std::fma(c.y - p.y, a, p.y)};
    };
    // Everything that is not blended, such as tick, health and timers, comes from after.
    World result = after;
    for (Tank& tank : result.tanks) {
        const auto previous = std::find_if(before.tanks.begin(), before.tanks.end(),
                                           [&](const Tank& t) { return t.id == tank.id; });
        // A tank whose life changed jumps rather than sliding from its wreck to its spawn.
        if (previous == before.tanks.end() || previous->isAlive() != tank.isAlive()) continue;
        tank.position = blend(previous->position, tank.position);
        tank.hullHeading = Angle::lerp(previous->hullHeading, tank.hullHeading, a);
        tank.turretHeading = Angle::lerp(previous->turretHeading, tank.turretHeading, a);
    }
    for (Shell& shell : result.shells) {
        const auto previous = std::find_if(before.shells.begin(), before.shells.end(),
                                           [&](const Shell& s) { return s.id == shell.id; });
        // A shell with no earlier state is drawn at its current position.
        if (previous != before.shells.end())
            shell.position = blend(previous->position, shell.position);
    }
    return result;
}

}  // namespace rf
